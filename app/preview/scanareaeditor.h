// The side of the main window that the preview scene calls back after every
// move that edits the scan rectangle: the window converts the rectangle to
// its offset and size fields. The scene knows the window only through this
// interface, so that the scene stays below the window and can be tested
// with a small stand-in.
#pragma once

class ScanAreaEditor {
public:
    // The scene's rectangle was moved or drawn: take it over.
    virtual void updateScanAreaValue() = 0;

protected:
    ~ScanAreaEditor() = default;
};

// The main window as the preview scene calls it back: null at program start,
// set by every scene construction to the scene's parent (null when the
// parent is no editor).
extern ScanAreaEditor* pScanMain;
