#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/main.h>
#include <memory>

#include "TestSessionBus.h"
#include "TestSiteApplication.h"
#include "TestTemporaryHome.h"
#include "engine/browsing/AdsContentBlockRefresh.h"
#include "logic/stores/KVUserDefaults.h"

// In-process integration tests share one toolkit initialisation on the display the runner gives.
int main(int argc, char* argv[])
{
    testing::InitGoogleTest(&argc, argv);
    // The application's shared stores find their folders once per process: give the whole run a
    // private home before any of them is used.
    auto home = std::make_unique<TestTemporaryHome>();
    // Tests reach no host but their own: the ad-block list is asked of a closed local port.
    KVUserDefaults::standardUserDefaults().setObjectForKey(TestSiteApplication::closedLocalUrl,
                                                          AdsContentBlockRefresh::refreshURLDefaultsKey);
    testProcessBusAddress();
    // Listing the tests needs no display; running one does, and fails loudly without it.
    gtk_init_check(&argc, &argv);
    // The C++ wrappers of the toolkit's objects are registered here, as an application would.
    Gtk::Main::init_gtkmm_internals();
    return RUN_ALL_TESTS();
}
