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
    // The window is no longer the active one: the control that had the
    // keyboard gets it back when it is active again.
    void Deactivated();

  private:
    bool ShowTable(const window::WindowState& state);
    std::string EntryLine(const window::WindowState& state, const CertificateEntry& entry) const;
    void Apply(int id, const window::ControlLook& look, const window::ControlLook* was);
    void ShowFacts(const window::WindowLook& look, const window::WindowLook* was);
    void ShowNotice(const window::WindowLook& look, const window::WindowLook* was);
    void PlaceFocus(const window::WindowLook& look);

    HWND window_;
    std::optional<window::WindowLook> shown_;
    window::SharedTable table_;  // the one whose entries the controls hold
    std::string entry_;          // the single entry's text
    std::string fieldText_;      // what the field says now
    int focusRequest_ = 0;
    HWND focusPlaced_ = nullptr;  // where the view last put the keyboard
    HWND focusAway_ = nullptr;    // where it was as the window stopped being active
};
