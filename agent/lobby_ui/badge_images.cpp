// The user list's badge image list: one 16 x 16 icon per badge kind and the
// connection-type icon, in badge order (see user_list.h). On the list's own
// thread.
#include "agent/lobby_ui/list_thread.h"
#include "agent/lobby_ui/user_list.h"

#include "agent/lobby/badges.h"
#include "agent/resources/icons.h"
#include "platform/window/controls.h"
#include "platform/window/messages.h"

#include <atomic>

namespace agent::ui {

using namespace platform::window;

namespace {

    // The badge image list last attached.
    std::atomic<ImageListHandle> g_badgeImages { nullptr };

} // namespace

int BadgeImageIndex(uint32_t badge)
{
    return agent::lobby::BadgeImageIndex(badge);
}

int CreateBadgeImageList(Hwnd list)
{
    if (list == nullptr)
        return 1;
    ImageListHandle images = ImageListCreate(
        agent::resources::ICON_SIZE, agent::resources::ICON_SIZE, ILC_COLOR4 | ILC_MASK, 24, 256);
    if (images == nullptr)
        return 1;
    for (size_t badge = 0; badge < agent::resources::BADGE_ICON_RESOURCES.size(); ++badge) {
        const agent::resources::IconImage* image
            = agent::resources::LoadIconResource(agent::resources::BADGE_ICON_RESOURCES[badge]);
        int index = -1;
        if (image != nullptr) {
            Icon icon;
            icon.width = image->width;
            icon.height = image->height;
            icon.pixels = image->ToArgb();
            index = ImageListAddIcon(images, icon);
        }
        agent::lobby::SetBadgeImageIndex(static_cast<uint32_t>(badge), index);
    }
    // The image list a previous call attached to this list is destroyed here;
    // one that went with an earlier, destroyed list view is already gone.
    auto previous = reinterpret_cast<ImageListHandle>(
        SendMessage(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LParam>(images)));
    if (previous != nullptr && previous != images)
        ImageListDestroy(previous);
    g_badgeImages = images;
    CreateListHelper(list);
    return 0;
}

void ForgetBadgeImageList()
{
    g_badgeImages = nullptr;
}

} // namespace agent::ui
