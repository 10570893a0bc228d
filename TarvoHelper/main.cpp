#include "KVTarvoKeychainManager.h"
#include "ServiceDelegate.h"

#include <giomm.h>

// Started by the session bus on the first message to its name.
int main()
{
    Gio::init();
    ServiceDelegate delegate(KVTarvoKeychainManager::sharedManager());
    return delegate.run();
}
