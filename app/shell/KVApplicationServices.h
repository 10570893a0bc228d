#pragma once

#include "engine/browsing/KVBrowsingServices.h"

class KVUserQuestions;

// The composition root: the application's start-up creates the shared instances here, each after
// the ones it uses, and keeps what the windows hand down to the objects they create. Only the app
// profile comes later (AppDelegate creates it once the first window has its first tab, because
// creating it applies an enterprise profile to that window).
class KVApplicationServices {
public:
    // After the toolkit has started and before the first window; the engine's questions go to
    // `questions`, which outlive the services.
    explicit KVApplicationServices(KVUserQuestions& questions);

    KVApplicationServices(const KVApplicationServices&) = delete;
    KVApplicationServices& operator=(const KVApplicationServices&) = delete;

    const KVBrowsingServices& browsing() const { return m_browsing; }

private:
    KVBrowsingServices m_browsing;
};
