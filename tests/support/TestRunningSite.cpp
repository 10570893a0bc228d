/*
 * Prepares, starts and stops the application of an end-to-end test. makeApplication() has to come
 * first, since storing and launching go through `application`.
 */
#include "TestRunningSite.h"

#include "logic/stores/KVAtomicFile.h"

#include <csignal>
#include <fstream>

using namespace std::chrono_literals;

void TestRunningSite::makeApplication(const std::string& name, const std::string& homeUrl)
{
    application = std::make_unique<TestSiteApplication>(home, name, homeUrl);
}

void TestRunningSite::storeSiteSettings(const nlohmann::json& settings)
{
    const std::string path = application->settingsFolder() + "settings.json";
    // Text that does not parse gives a discarded value instead of an exception, and is then
    // replaced by an empty object.
    auto stored = nlohmann::json::parse(KVAtomicFile::read(path).value_or("{}"), nullptr, false);
    if (!stored.is_object())
        stored = nlohmann::json::object();
    // Merges top-level keys only: {"a":1,"b":2} updated with {"b":3} becomes {"a":1,"b":3}.
    stored.update(settings);
    storeFile("settings.json", stored);
}

void TestRunningSite::storeFile(const std::string& name, const nlohmann::json& content)
{
    std::ofstream(application->settingsFolder() + name, std::ios::trunc) << content.dump();
}

void TestRunningSite::launch(const std::vector<std::string>& arguments)
{
    process = application->launch(bus, arguments, &display);
}

std::optional<int> TestRunningSite::quit()
{
    if (!process)
        return std::nullopt;
    process->signal(SIGTERM);
    auto status = process->waitForExit(30s);
    // Has to come before the reset, because the TestProcess destructor deletes the output file.
    lastOutput = process->output();
    process.reset();
    return status;
}
