#pragma once

/// What the program sets up before its window is made: its names, its icon,
/// and how screen readers reach the transcript. Needs the QApplication.
void setUpClientApplication();
