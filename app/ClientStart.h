#pragma once

/// What the program sets up before its window is made: its names, its icon,
/// how screen readers reach the transcript, and Qt's own texts in Korean.
/// Needs the QApplication.
void setUpClientApplication();
