// Registers the window system's own classes: the controls, the dialog class
// and the popup menu class. They cannot be unregistered.
#include "platform/window/dialog.h"
#include "platform/window/window_internal.h"

namespace platform::window::detail {

namespace {

    void AddBuiltIn(const char* name, uint32_t style, WndProc proc)
    {
        auto& st = GetState();
        auto info = std::make_shared<ClassInfo>();
        info->name = name;
        info->style = style;
        info->proc = proc;
        info->builtIn = true;
        std::lock_guard lock(st.mutex);
        st.classes[LowerCase(name)] = info;
    }

} // namespace

void RegisterBuiltInClasses()
{
    AddBuiltIn(CLASS_STATIC, 0, StaticProc);
    AddBuiltIn(CLASS_BUTTON, CS_DBLCLKS, ButtonProc);
    AddBuiltIn(CLASS_EDIT, CS_DBLCLKS, EditProc);
    AddBuiltIn(CLASS_LISTBOX, CS_DBLCLKS, ListBoxProc);
    AddBuiltIn(CLASS_LISTVIEW, CS_DBLCLKS, ListViewProc);
    AddBuiltIn(CLASS_DIALOG, CS_DBLCLKS | CS_SAVEBITS, DefDlgProc);
    AddBuiltIn(CLASS_MENU, CS_SAVEBITS, MenuWindowProc);
}

} // namespace platform::window::detail
