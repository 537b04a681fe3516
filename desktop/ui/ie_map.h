// CIe_map, the web browser host of the desktop programs' map windows, on wxWebView: create it in
// a rectangle, navigate, call a function of the loaded page with arguments, and hear of
// navigations (which the owner may veto), finished loads and load errors.
//
// The first loaded event after creation is for "about:blank". The browser keeps no cache of
// pages (in memory beyond the page shown, or on disk): every load reads the page as its server
// has it at that moment, whatever date the server gives it. The browser honours http_proxy,
// https_proxy and no_proxy from the environment. User interface thread only.
#pragma once

#include <wx/window.h>

#include <functional>
#include <string>
#include <vector>

class wxWebView;
class wxWebViewEvent;

namespace ui {

class CIe_map : public wxWindow {
  public:
    CIe_map() = default;

    // Creates the browser in the rectangle; false when no browser could be made.
    bool Create(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size);
    void Navigate(const std::string &address);

    // Calls the page's script function with the arguments, each passed as a script string
    // (quoted and escaped, so no argument can change the call); false when the page refused.
    bool CallScript(const std::string &function, const std::vector<std::string> &arguments);
    // The same with number arguments.
    bool CallScript(const std::string &function, const std::vector<double> &arguments);

    // Asked before every navigation; answering false vetoes it.
    std::function<bool(const std::string &address)> on_navigating;
    std::function<void(const std::string &address)> on_loaded;
    std::function<void(const std::string &address, const std::string &error)> on_error;

    wxWebView *browser() const { return browser_; }

  private:
    bool RunCall(const std::string &function, const std::string &argument_list);
    void OnNavigating(wxWebViewEvent &event);

    wxWebView *browser_ = nullptr;
};

// A text as a script string literal, every character that could end it escaped.
std::string ScriptString(const std::string &text);

}  // namespace ui
