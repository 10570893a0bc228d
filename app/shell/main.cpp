#include "shell/AppDelegate.h"
#include "shell/KVApplication.h"
#include "stores/KVBundle.h"

int main(int argc, char* argv[])
{
    AppDelegate delegate;
    auto application = KVApplication::create(KVBundle::mainBundle().bundleIdentifier(), delegate,
                                             [&delegate](KVApplication& app) { delegate.loadMainInterface(app); });
    delegate.setApplication(application);
    return application->run(argc, argv);
}
