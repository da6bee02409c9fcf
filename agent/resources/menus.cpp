// Menu resources: the agent window's popup menu, 120.
#include "agent/resources/menus.h"

#include "platform/window/menu.h"

#include <vector>

namespace agent::resources {

namespace {
    using platform::window::MenuTemplateItem;
    using platform::window::MF_POPUP;
    using platform::window::MF_SEPARATOR;
    using platform::window::MF_STRING;

    // A single top-level popup holds the items. Items with MF_POPUP carry id 0 and their children,
    // and separators have empty text and id 0.
    const std::vector<MenuTemplateItem>& AgentPopupMenu()
    {
        static const std::vector<MenuTemplateItem> menu {
            { "Popup", 0, MF_POPUP,
                {
                    { "&Open", IDM_OPEN, MF_STRING, {} },
                    { "&Preferences", 0, MF_POPUP,
                        {
                            { "Show Messages", IDM_SHOW_MESSAGES, MF_STRING, {} },
                            { "Play Sounds", IDM_PLAY_SOUNDS, MF_STRING, {} },
                            { "Do Not Disturb", IDM_DO_NOT_DISTURB, MF_STRING, {} },
                            { "", 0, MF_SEPARATOR, {} },
                            { "&Options...", IDM_OPTIONS, MF_STRING, {} },
                        } },
                    { "", 0, MF_SEPARATOR, {} },
                    { "E&xit", IDM_EXIT, MF_STRING, {} },
                } },
        };
        // The menu is a static, so the address that is registered stays valid for the whole run.
        return menu;
    }
}

void RegisterMenuResources()
{
    // Repeated calls pass the same vector's address under 120 again.
    platform::window::RegisterMenuResource(MENU_AGENT_POPUP, &AgentPopupMenu());
}

} // namespace agent::resources
