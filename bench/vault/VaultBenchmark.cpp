// Latency of the credential service as the application sees it: requests over a private session
// bus to the real TarvoHelper, started by bus activation, holding 10,000 credentials. Each figure
// stands beside a reference measured in the same run on the same machine: a bare bus round trip to
// the helper for the lookup, a bare atomic write of a store of the same size for the save.

#include "TarvoHelper/KVTarvoKeychainManager.h"
#include "TarvoHelper/TarvoHelperString.h"
#include "TestSessionBus.h"
#include "TestTemporaryHome.h"
#include "logic/passwords/KVServiceFile.h"
#include "logic/stores/KVAtomicFile.h"
#include "logic/stores/KVFileManager.h"
#include "shared/TarvoHelperProtocol.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <giomm.h>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int storedCredentials = 10000;
constexpr int lookupSamples = 1000;
constexpr int saveSamples = 100;
constexpr int referenceWriteSamples = 30;

// Times each call of run on its own and takes the element at index samples / 2 in ascending order.
// With an even count that is the upper of the two middle values: 1000 samples give index 500, the
// 501st smallest. At least one sample is needed, since an empty vector has no element to return.
double medianMilliseconds(int samples, const std::function<void(int)>& run)
{
    std::vector<double> times;
    times.reserve(samples);
    for (int sample = 0; sample < samples; ++sample) {
        auto start = Clock::now();
        run(sample);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::nth_element(times.begin(), times.begin() + samples / 2, times.end());
    return times[samples / 2];
}

// Gives a distinct host for each index, such as site7.example for 7. The store and the requests
// both take their URLs from here, so that a lookup hits a stored record.
std::string siteUrl(int index)
{
    return "https://site" + std::to_string(index) + ".example/login";
}

// Writes the store directly, enciphered under the same keys the helper builds: ten thousand saves
// through the service would rewrite a growing store ten thousand times.
std::string fillStore(const std::string& path)
{
    nlohmann::json table = nlohmann::json::object();
    for (int index = 0; index < storedCredentials; ++index) {
        std::string user = "user" + std::to_string(index);
        std::string url = siteUrl(index);
        table[*KVTarvoKeychainManager::recordKey(user, url)] = {
            { "username", user },
            { "password", TarvoHelperString::encrypt("password-" + std::to_string(index) + "-xxxxxxxxxxxx") },
            { "url", url },
        };
    }
    std::string bytes = nlohmann::json { { KVTarvoKeychainManager::savedCredModelsKey, table } }.dump();
    KVFileManager::createFolder(path.substr(0, path.rfind('/')));
    KVAtomicFile::write(path, bytes, 0600);
    return bytes;
}

// Packs the texts into a tuple with one s per element: one text gives (s), three give (sss). Their
// order has to be the argument order of the method in the introspection data.
Glib::VariantContainerBase strings(const std::vector<std::string>& arguments)
{
    std::vector<Glib::VariantBase> values;
    for (const auto& argument : arguments)
        values.push_back(Glib::Variant<Glib::ustring>::create(argument));
    return Glib::VariantContainerBase::create_tuple(values);
}

void printRow(const char* measurement, double median, const std::string& against)
{
    std::printf("  %-44s %9.3f ms   %s\n", measurement, median, against.c_str());
}

// The limit itself counts as missed: a median of exactly 2 against a limit of 2 prints MISSED.
std::string target(double median, double limit)
{
    char text[64];
    std::snprintf(text, sizeof text, "target < %g ms: %s", limit, median < limit ? "met" : "MISSED");
    return text;
}

} // namespace

int main()
{
    Gio::init();
    // Made before the store path is asked for and handed to the bus below as its environment, so
    // that the benchmark and the helper share one temporary home.
    TestTemporaryHome home;
    std::string storePath = KVTarvoKeychainManager::defaultStorePath();
    std::string storeBytes = fillStore(storePath);
    if (auto ensured = KVServiceFile::ensureServiceFile(SITEWRAP_TEST_BIN_DIR "/TarvoHelper"); !ensured) {
        std::fprintf(stderr, "bench_vault: %s\n", ensured.error().description.c_str());
        return 1;
    }

    try {
        TestSessionBus bus(home.environment());
        auto connection = Gio::DBus::Connection::create_for_address_sync(
            bus.address(), Gio::DBus::CONNECTION_FLAGS_AUTHENTICATION_CLIENT | Gio::DBus::CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
        // Blocks until the reply is there, so timing a call covers the whole round trip. A D-Bus
        // error arrives as Glib::Error and ends the run in the handler below.
        auto request = [&](const char* interface, const char* method, const Glib::VariantContainerBase& parameters) {
            return connection->call_sync(TarvoHelperProtocol::objectPath, interface, method, parameters, TarvoHelperProtocol::busName);
        };
        auto empty = Glib::VariantContainerBase(g_variant_new_tuple(nullptr, 0), false);

        // Timed apart, because this request also waits for the helper to start. It keeps that cost
        // out of the first ping sample.
        auto startedAt = Clock::now();
        request(TarvoHelperProtocol::interfaceName, TarvoHelperProtocol::credentialsSavedFor, strings({ siteUrl(0) }));
        double activation = std::chrono::duration<double, std::milli>(Clock::now() - startedAt).count();

        // The fixed seed makes runs with the same standard library ask for the same sites. The
        // saves draw on from where the lookups stopped.
        std::mt19937 random(20240611);
        std::uniform_int_distribution<int> anySite(0, storedCredentials - 1);

        double ping = medianMilliseconds(lookupSamples, [&](int) { request("org.freedesktop.DBus.Peer", "Ping", empty); });
        size_t found = 0;
        double lookup = medianMilliseconds(lookupSamples, [&](int) {
            auto reply = request(TarvoHelperProtocol::interfaceName, TarvoHelperProtocol::credentialsSavedFor, strings({ siteUrl(anySite(random)) }));
            Glib::VariantBase records;
            // Child 0 of the reply (a(sss)) is the array of credentials, and its child count is
            // the number found. One record per site was stored, so a full hit rate shows as 1000
            // records in 1000 requests.
            reply.get_child(records, 0);
            found += g_variant_n_children(records.gobj());
        });
        std::string asidePath = storePath + ".bench-aside";
        double bareWrite = medianMilliseconds(referenceWriteSamples, [&](int) { KVAtomicFile::write(asidePath, storeBytes, 0600); });
        size_t saved = 0;
        // User names bench0 to bench99 are new to the store, so a successful save adds a record
        // instead of replacing one, and the store grows slightly past the size of the reference
        // write.
        double save = medianMilliseconds(saveSamples, [&](int sample) {
            auto reply = request(TarvoHelperProtocol::interfaceName, TarvoHelperProtocol::saveCredentials,
                                 strings({ "new-password", "bench" + std::to_string(sample), siteUrl(anySite(random)) }));
            Glib::Variant<bool> flag;
            reply.get_child(flag, 0);
            saved += flag.get() ? 1 : 0;
        });

        std::printf("bench_vault: %d stored credentials, TarvoHelper over a private D-Bus session bus\n", storedCredentials);
        std::printf("  %-44s %12s   %s\n", "measurement", "median", "target or reference");
        printRow("bus round trip to the helper (Peer.Ping)", ping, "reference for the lookup");
        printRow("site lookup (CredentialsSavedFor)", lookup, target(lookup, 2.0));
        char writeLabel[64];
        std::snprintf(writeLabel, sizeof writeLabel, "bare atomic write of the %.1f MB store", storeBytes.size() / 1e6);
        printRow(writeLabel, bareWrite, "reference for the save");
        printRow("save (SaveCredentials)", save, target(save, 50.0));
        std::printf("  first request, starting the helper and loading the store: %.1f ms\n", activation);
        std::printf("  lookups found %zu records in %d requests; %zu of %d saves succeeded\n", found, lookupSamples, saved, saveSamples);
    } catch (const Glib::Error& failure) {
        // Glib::Error is caught apart because its what() gives a Glib::ustring and it does not
        // derive from std::exception.
        std::fprintf(stderr, "bench_vault: %s\n", failure.what().c_str());
        return 1;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "bench_vault: %s\n", failure.what());
        return 1;
    }
    // A missed target or a refused save is printed but still ends with 0.
    return 0;
}
