// The signing window's view: puts the look of a state (window/WindowLook.h)
// on the screen. It changes only what differs from what it last put there,
// fills the list when the table shown changes, and places the keyboard when
// the look asks for it.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "session/window/WindowLook.h"

class WindowView {
  public:
    explicit WindowView(HWND window);

    void Render(const window::WindowState& state);

  private:
    bool ShowTable(const window::SharedTable& table);
    void Apply(int id, const window::ControlLook& look, const window::ControlLook* was);
    void PlaceFocus(const window::WindowLook& look);

    HWND window_;
    std::optional<window::WindowLook> shown_;
    window::SharedTable table_;  // the one whose entries the controls hold
    std::string entry_;          // the single entry's text
    std::string fieldText_;      // what the field says now
    int focusRequest_ = 0;
    HWND focusPlaced_ = nullptr;
};
