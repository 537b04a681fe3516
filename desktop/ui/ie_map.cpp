#include "desktop/ui/ie_map.h"

#include <webkit2/webkit2.h>
#include <wx/sizer.h>
#include <wx/webview.h>

#include <cstdio>

namespace ui {

namespace {

// The programs' own pages change under one address (the tracker's marker file with every
// START) while their server dates each of them years back, which a disk cache takes as fresh
// for a long time, across runs too. The browser keeps no cache of pages, so every load reads
// the page as the server has it now.
void ReadEveryPageFresh(wxWebView &browser) {
    auto *view = static_cast<WebKitWebView *>(browser.GetNativeBackend());
    if (view != nullptr) {
        webkit_web_context_set_cache_model(webkit_web_view_get_context(view),
                                           WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    }
}

}  // namespace

bool CIe_map::Create(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size) {
    if (!wxWindow::Create(parent, id, pos, size, wxBORDER_NONE, "CIe_map")) {
        return false;
    }
    browser_ = wxWebView::New(this, wxID_ANY, wxWebViewDefaultURLStr, wxDefaultPosition, size);
    if (browser_ == nullptr) {
        return false;
    }
    ReadEveryPageFresh(*browser_);
    auto *sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(browser_, 1, wxEXPAND);
    SetSizer(sizer);
    browser_->Bind(wxEVT_WEBVIEW_NAVIGATING, &CIe_map::OnNavigating, this);
    browser_->Bind(wxEVT_WEBVIEW_LOADED, [this](wxWebViewEvent &event) {
        if (on_loaded) {
            on_loaded(event.GetURL().utf8_string());
        }
    });
    browser_->Bind(wxEVT_WEBVIEW_ERROR, [this](wxWebViewEvent &event) {
        if (on_error) {
            on_error(event.GetURL().utf8_string(), event.GetString().utf8_string());
        }
    });
    return true;
}

void CIe_map::Navigate(const std::string &address) {
    if (browser_ != nullptr) {
        browser_->LoadURL(wxString::FromUTF8(address));
    }
}

void CIe_map::OnNavigating(wxWebViewEvent &event) {
    if (on_navigating && !on_navigating(event.GetURL().utf8_string())) {
        event.Veto();
    }
}

std::string ScriptString(const std::string &text) {
    std::string out = "\"";
    for (const unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '<':  // never let an argument close a script element
                out += "\\x3c";
                break;
            default:
                if (c < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

bool CIe_map::CallScript(const std::string &function, const std::vector<std::string> &arguments) {
    std::string list;
    for (const auto &argument : arguments) {
        list += (list.empty() ? "" : ",") + ScriptString(argument);
    }
    return RunCall(function, list);
}

bool CIe_map::CallScript(const std::string &function, const std::vector<double> &arguments) {
    std::string list;
    for (const double argument : arguments) {
        char number[32];
        std::snprintf(number, sizeof number, "%.10g", argument);
        list += (list.empty() ? "" : ",") + std::string(number);
    }
    return RunCall(function, list);
}

bool CIe_map::RunCall(const std::string &function, const std::string &argument_list) {
    if (browser_ == nullptr) {
        return false;
    }
    // The function is looked up by name on the page's window object, so the name cannot be
    // anything but a name.
    const std::string script = "window[" + ScriptString(function) + "](" + argument_list + ")";
    return browser_->RunScript(wxString::FromUTF8(script));
}

}  // namespace ui
