#pragma once

/// Makes Qt show the program's window to assistive technology as a frame (a
/// window, named by its title) rather than as a plain container; once per program.
void installWindowAccessibleFactory();
