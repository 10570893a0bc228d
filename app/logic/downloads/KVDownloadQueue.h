#pragma once

#include "logic/downloads/KVDownloadOperation.h"

#include <memory>
#include <string>
#include <vector>

// Every download of the session, in the order they were added, with at most three transfers running.
// Created on the main thread, which it tells of every change (the broadcasts of KVBroadcasts.h, with
// the operation as payload); the scheduling passes run one at a time on a worker of their own and
// never wait for a transfer. Operations that had not finished when the application quit are kept in
// a small file and come back, cancelled and resumable, at the next start.
class KVDownloadQueue {
public:
    struct Services {
        // Where unfinished operations are kept over a restart; empty keeps nothing.
        std::string stateFile {};
        // See KVDownloadOperation::Host; empty sends no cookies.
        std::function<void(const std::string& url, std::function<void(std::string cookieHeader)> answer)> cookiesForUrl {};
    };

    explicit KVDownloadQueue(Services services);
    // Stops every transfer, keeping its resume data, and writes the state file.
    ~KVDownloadQueue();
    KVDownloadQueue(const KVDownloadQueue&) = delete;
    KVDownloadQueue& operator=(const KVDownloadQueue&) = delete;

    // Main thread. Moves the operation to a free path, appends it and asks for a pass.
    void addDownloadOperation(std::shared_ptr<KVDownloadOperation> operation);
    // Asks for a scheduling pass; a request while one is under way is folded into it. Any thread.
    void refresh();
    // A path no file and no operation of the list uses ("report (1).pdf"); the path itself when free.
    std::string pathSubstituteForFilePath(const std::string& path) const;
    bool filePathExistsInOperationsArray(const std::string& path) const;
    // A copy of the list, safe to keep while the queue goes on.
    std::vector<std::shared_ptr<KVDownloadOperation>> operationsArray() const;
    // The downloads list's "Clear": drops every operation that is neither downloading nor resuming;
    // dropped waiting ones are never started. Returns whether anything was dropped.
    bool clearEnded();
    // Some operation has not ended.
    bool downloadWorking() const;
    // Stops every transfer, keeping resume data, and writes the state file now (the application is
    // quitting). The queue takes no new work afterwards.
    void shutdown();

    // Blocks until every pass asked for so far has run. For tests.
    void waitForPasses();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
