// The windows the command table makes: toolbar tools, buttons and menu items.
#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/menu.h>
#include <wx/toolbar.h>

#include "wxCommandTable.h"
#include "wxImageRegistry.h"

void wxCommandTable::AddTool(wxToolBar* toolbar, int id, const wxSize& size) const {
    const wxCommandInfo& info = GetCommand(id);
    const wxImageRegistry& images = wxGetImageRegistry();
    toolbar->AddTool(id, info.m_label, images.GetBitmap(info.m_name, size),
                     images.GetDisabledBitmap(info.m_name, size), static_cast<wxItemKind>(info.m_kind),
                     info.m_shortHelp, info.m_longHelp, nullptr);
}

wxButton* wxCommandTable::CreateButton(wxWindow* parent, int id) const {
    const wxCommandInfo& info = GetCommand(id);
    auto* button = new wxButton(parent, id, info.m_label, wxDefaultPosition, wxDefaultSize, 0,
                                wxDefaultValidator, "button");
    button->SetToolTip(info.m_longHelp);
    return button;
}

void wxCommandTable::AppendMenuItem(wxMenu* menu, int id, const wxSize& size, bool) const {
    const wxCommandInfo& info = GetCommand(id);
    auto* item = new wxMenuItem(menu, id, info.GetMenuText(), info.m_longHelp,
                                static_cast<wxItemKind>(info.m_kind), nullptr);
    const wxImageRegistry& images = wxGetImageRegistry();
    // GTK gives check items no bitmaps (the checkered form is for toolkits that draw their own
    // items) and draws no default item bold: those two keep the system's look.
    if (info.m_noMenuBitmap == 0 && info.m_kind != wxITEM_CHECK &&
        images.HasImage(wxImageRegistry::MakeImageName(info.m_name, size))) {
        const wxBitmap bitmap = images.GetBitmap(info.m_name, size);
        if (bitmap.IsOk()) {
            item->SetBitmap(bitmap);
        }
    }
    menu->Append(item);
}
