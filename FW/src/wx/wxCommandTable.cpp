/*
 * Keeps command and menu rows in two id-keyed maps, filled through the Add calls and read through
 * the Find lookups; GetCommand turns a missing id into an internal error for the makers, and
 * wxGetCommandTable returns one function-local static table.
 */
#include "wxCommandTable.h"

#include "FWException.h"

wxCommandInfo::wxCommandInfo(const wxString& name, const wxString& label, const wxString& shortHelp,
                             const wxString& longHelp, const wxString& accelerator, int kind,
                             int noMenuBitmap)
    : m_name(name),
      m_label(label),
      m_shortHelp(shortHelp),
      m_longHelp(longHelp),
      m_accelerator(accelerator),
      m_noMenuBitmap(noMenuBitmap),
      m_kind(kind) {}

wxString wxCommandInfo::GetMenuText() const {
    if (m_accelerator.empty()) {
        return m_label;
    }
    // For the label "Run &Once" and the accelerator "Alt-X" this gives "Run &Once\tAlt-X"; wx
    // reads the text after the tab as the accelerator.
    return m_label + "\t" + m_accelerator;
}

wxMenuInfo::wxMenuInfo(const wxString& name, const wxString& label, int data)
    : m_name(name), m_label(label), m_data(data) {}

void wxCommandTable::AddCommand(int id, const wxCommandInfo& info) {
    m_commands.emplace(id, info);
}

void wxCommandTable::AddMenu(int id, const wxMenuInfo& info) {
    m_menus.emplace(id, info);
}

const wxCommandInfo* wxCommandTable::FindCommand(int id) const {
    const auto found = m_commands.find(id);
    // The pointer stays valid while the table lives, since later insertions into a std::map move
    // no nodes.
    return found == m_commands.end() ? nullptr : &found->second;
}

const wxMenuInfo* wxCommandTable::FindMenu(int id) const {
    const auto found = m_menus.find(id);
    return found == m_menus.end() ? nullptr : &found->second;
}

const wxCommandInfo& wxCommandTable::GetCommand(int id) const {
    const wxCommandInfo* info = FindCommand(id);
    FW_CHECK(info != nullptr);
    return *info;
}

wxCommandTable& wxGetCommandTable() {
    static wxCommandTable table;
    return table;
}
