// What a screen reader meets of the download box: nothing while it is hidden; shown, a status
// (the failure notice: an alert) named by its first line, its second line read after it.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "tests/gui/GuiSupport.h"
#include "ui/DownloadStatus.h"

using namespace platform;
using namespace guitest;
using std::chrono::milliseconds;

namespace {

struct Exposed {
    AtkRole role = ATK_ROLE_INVALID;
    std::string name, description;
    bool operator==(const Exposed&) const = default;
};

// The box as assistive technology has it; nothing when there is no box to have.
std::optional<Exposed> ExposedOf(const CDownloadStatus& box) {
    if (!box.GetSafeHwnd()) return std::nullopt;
    AtkObject* accessible =
        gtk_widget_get_accessible(reinterpret_cast<GtkWidget*>(box.GetSafeHwnd()));
    const char* name = atk_object_get_name(accessible);
    const char* description = atk_object_get_description(accessible);
    return Exposed{atk_object_get_role(accessible), name ? name : "",
                   description ? description : ""};
}

size_t ChildrenOf(const CWnd& window) {
    GtkWidget* top = reinterpret_cast<GtkWidget*>(window.GetSafeHwnd());
    GtkWidget* container = gtk_bin_get_child(GTK_BIN(top));
    g_autoptr(GList) children = gtk_container_get_children(GTK_CONTAINER(container));
    return g_list_length(children);
}

TEST(DownloadStatus, ScreenReadersMeetItOnlyWhileItShowsAsAStatusOrAnAlert) {
    CWnd panel;
    ASSERT_TRUE(panel.CreateTopLevel(u"panel", 800, 400));
    panel.ShowWindow(SW_SHOW);
    CDownloadStatus box;
    ASSERT_TRUE(box.CreateOver(&panel, RECT{20, 20, 571, 116}, 1010));
    EXPECT_EQ(ExposedOf(box), std::nullopt) << "hidden: nothing to meet";
    EXPECT_EQ(ChildrenOf(panel), 0u);

    box.ShowFailed();
    EXPECT_EQ(ExposedOf(box), (Exposed{ATK_ROLE_ALERT, "游戏启动器下载失败",
                                       "请检查网络连接后重新登录。（点击关闭）"}));
    box.OnClicked();
    EXPECT_EQ(ExposedOf(box), std::nullopt) << "dismissed: gone again";
    EXPECT_EQ(ChildrenOf(panel), 0u);

    box.ShowProgress(0, 2048);
    SpinFor(CDownloadStatus::kShowAfter + milliseconds(50));
    box.ShowProgress(1024, 2048);
    EXPECT_EQ(ExposedOf(box),
              (Exposed{ATK_ROLE_STATUSBAR, "正在下载游戏启动器…", "1.0 KB / 2.0 KB（50%）"}));
    box.ShowProgress(2048, 2048);
    EXPECT_EQ(ExposedOf(box)->description, "2.0 KB / 2.0 KB（100%）") << "it follows the bytes";
    box.HideProgress();
    EXPECT_EQ(ExposedOf(box), std::nullopt);
    EXPECT_EQ(ChildrenOf(panel), 0u);
}

}  // namespace
