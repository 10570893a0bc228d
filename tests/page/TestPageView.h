#pragma once

#include "TestWait.h"
#include "logic/base/KVGObjectRef.h"
#include "logic/base/KVSignalConnection.h"

#include <chrono>
#include <gtkmm/window.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <webkit2/webkit2.h>

// A real web view in a window on the test display, in an ephemeral web context of its own, with
// the two things page tests keep doing: loading a page to its end and evaluating script in it.
class TestPageView {
public:
    TestPageView()
        : m_context(KVGObjectRef<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral()))
        , m_view(KVGObjectRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(m_context.get()))))
        , m_window(std::make_unique<Gtk::Window>())
    {
        m_window->set_default_size(800, 600);
        gtk_container_add(GTK_CONTAINER(m_window->gobj()), GTK_WIDGET(m_view.get()));
        m_window->show_all();
        m_loadConnection = KVSignalConnection(m_view.get(), "load-changed", G_CALLBACK(loadChanged), this);
    }

    ~TestPageView()
    {
        m_loadConnection.disconnect();
        m_window.reset();
    }

    TestPageView(const TestPageView&) = delete;
    TestPageView& operator=(const TestPageView&) = delete;

    WebKitWebView* view() const { return m_view.get(); }
    WebKitUserContentManager* contentManager() const { return webkit_web_view_get_user_content_manager(m_view.get()); }

    // Runs `onCommit` with the committed URL at every commit, as the web view controller does.
    std::function<void(const std::string&)> onCommit;

    // Loads `url` and waits for the load to end, whether it succeeded or failed.
    bool load(const std::string& url, std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        int finishedBefore = m_finished;
        webkit_web_view_load_uri(m_view.get(), url.c_str());
        return testWaitUntilIterating([&] { return m_finished > finishedBefore; }, timeout);
    }

    // The value of `script` as JSON (null for undefined); none when it threw or did not answer.
    std::optional<nlohmann::json> evaluate(const std::string& script, std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        return evaluateIn(m_view.get(), script, timeout);
    }

    // The same for any view, such as one a browser window's tab shows.
    static std::optional<nlohmann::json> evaluateIn(WebKitWebView* view, const std::string& script,
                                                    std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        auto answer = std::make_shared<Answer>();
        webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, evaluated,
                                            new std::shared_ptr<Answer>(answer));
        if (!testWaitUntilIterating([&] { return answer->done; }, timeout))
            return std::nullopt;
        return answer->value;
    }

    // The value `body` returns, awaited when it is a promise, as JSON; none when it threw.
    std::optional<nlohmann::json> callAsync(const std::string& body, std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        auto answer = std::make_shared<Answer>();
        webkit_web_view_call_async_javascript_function(m_view.get(), body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                       called, new std::shared_ptr<Answer>(answer));
        if (!testWaitUntilIterating([&] { return answer->done; }, timeout))
            return std::nullopt;
        return answer->value;
    }

private:
    struct Answer {
        bool done = false;
        std::optional<nlohmann::json> value;
    };

    static void evaluated(GObject* source, GAsyncResult* result, gpointer data)
    {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        record(data, value, error);
    }

    static void called(GObject* source, GAsyncResult* result, gpointer data)
    {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        record(data, value, error);
    }

    static void record(gpointer data, JSCValue* rawValue, GError* rawError)
    {
        std::unique_ptr<std::shared_ptr<Answer>> answer(static_cast<std::shared_ptr<Answer>*>(data));
        auto value = KVGObjectRef<JSCValue>::adopt(rawValue);
        KVGError error(rawError);
        (*answer)->done = true;
        if (error)
            return;
        KVGChars text(jsc_value_to_json(value.get(), 0));
        (*answer)->value = text ? nlohmann::json::parse(text.get(), nullptr, false) : nlohmann::json();
    }

    static void loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
    {
        auto* self = static_cast<TestPageView*>(data);
        if (event == WEBKIT_LOAD_COMMITTED && self->onCommit) {
            const char* uri = webkit_web_view_get_uri(view);
            self->onCommit(uri ? uri : "");
        }
        if (event == WEBKIT_LOAD_FINISHED)
            ++self->m_finished;
    }

    KVGObjectRef<WebKitWebContext> m_context;
    KVGObjectRef<WebKitWebView> m_view;
    std::unique_ptr<Gtk::Window> m_window;
    KVSignalConnection m_loadConnection;
    int m_finished = 0;
};
