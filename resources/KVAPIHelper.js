// Sitewrap page helper: runs at document start in every page's main frame. It turns the page's web
// notifications into messages for the application, and watches login forms for autofill.
// Every message body is an array; the application ignores anything else.
//
// Each body goes out as {secret, body}, with the secret of this view, which the application hands
// over through kvAPIHelper.connect once the document has started. The message handlers are
// visible in every frame, but only this closure knows the secret, so the application can tell
// our messages from those of a frame of another site, and this view's from those of a view that
// shares its scripts. Nothing here may hand the secret to the page; messages posted before it
// arrives wait for it.
(function () {
    "use strict";

    if (window.kvAPIHelper)
        return;

    // Taken now, before any page script runs, so a page that replaces them cannot intercept what
    // the application is told or how fields are filled.
    // The handlers' own postMessage is taken too: a page that replaced it later would otherwise
    // be handed every envelope, secret and all.
    const messageHandlers = window.webkit && window.webkit.messageHandlers;
    const channels = Object.create(null);
    for (const name of ["notifications", "autoFill"]) {
        try {
            const handler = messageHandlers && messageHandlers[name];
            if (handler)
                channels[name] = { handler: handler, send: handler.postMessage };
        } catch (error) {
            // The application did not register this channel; the page goes on without it.
        }
    }
    const apply = Reflect.apply;
    const valueSetter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
    const schedule = window.setTimeout.bind(window);

    let pageSecret = null;
    const waiting = [];
    const maxWaiting = 200;

    function send(name, body) {
        const channel = channels[name];
        if (!channel)
            return;
        try {
            apply(channel.send, channel.handler, [{ secret: pageSecret, body: body }]);
        } catch (error) {
            // A body the engine cannot send; the page goes on without it.
        }
    }

    function post(name, body) {
        if (pageSecret !== null)
            send(name, body);
        else if (waiting.length < maxWaiting)
            waiting[waiting.length] = [name, body];
    }

    // The application's call; the first secret given stays for the document.
    function connect(secret) {
        if (pageSecret !== null || typeof secret !== "string" || secret === "")
            return false;
        pageSecret = secret;
        for (let i = 0; i < waiting.length; ++i)
            send(waiting[i][0], waiting[i][1]);
        waiting.length = 0;
        return true;
    }

    // ---- Notifications -------------------------------------------------------------------------

    const notificationState = new WeakMap();

    class Notification extends EventTarget {
        constructor(title, options) {
            if (arguments.length < 1)
                throw new TypeError("Failed to construct 'Notification': 1 argument required, but only 0 present.");
            super();
            const settings = options == null ? {} : Object(options);
            const state = {
                title: String(title),
                body: settings.body === undefined ? "" : String(settings.body),
                tag: settings.tag === undefined ? "" : String(settings.tag),
                icon: settings.icon === undefined ? "" : String(settings.icon),
                image: settings.image === undefined ? "" : String(settings.image),
                badge: settings.badge === undefined ? "" : String(settings.badge),
                lang: settings.lang === undefined ? "" : String(settings.lang),
                dir: settings.dir === undefined ? "auto" : String(settings.dir),
                data: settings.data === undefined ? null : settings.data,
                silent: settings.silent === undefined ? null : Boolean(settings.silent),
                requireInteraction: Boolean(settings.requireInteraction),
                renotify: Boolean(settings.renotify),
                timestamp: settings.timestamp === undefined ? Date.now() : Number(settings.timestamp),
                actions: [],
                closed: false,
                handlers: { click: null, show: null, error: null, close: null },
            };
            notificationState.set(this, state);
            // The desktop fetches nothing itself: the address goes resolved against the page, and
            // the application decides whether to fetch it.
            let iconUrl = "";
            if (state.icon) {
                try {
                    iconUrl = new URL(state.icon, document.baseURI).href;
                } catch (error) {}
            }
            post("notifications", [state.title, iconUrl ? { body: state.body, icon: iconUrl } : { body: state.body }]);
            schedule(() => this.dispatchEvent(new Event("show")), 0);
        }

        static get permission() {
            return "granted";
        }

        static requestPermission(callback) {
            if (typeof callback === "function")
                schedule(() => callback("granted"), 0);
            return Promise.resolve("granted");
        }

        static get maxActions() {
            return 0;
        }

        close() {
            const state = notificationState.get(this);
            if (!state || state.closed)
                return;
            state.closed = true;
            schedule(() => this.dispatchEvent(new Event("close")), 0);
        }
    }

    for (const field of ["title", "body", "tag", "icon", "image", "badge", "lang", "dir", "data", "silent",
                         "requireInteraction", "renotify", "timestamp", "actions"]) {
        Object.defineProperty(Notification.prototype, field, {
            configurable: true,
            enumerable: true,
            get() {
                const state = notificationState.get(this);
                return state ? state[field] : undefined;
            },
        });
    }

    for (const type of ["click", "show", "error", "close"]) {
        Object.defineProperty(Notification.prototype, "on" + type, {
            configurable: true,
            enumerable: true,
            get() {
                const state = notificationState.get(this);
                return state ? state.handlers[type] : null;
            },
            set(handler) {
                const state = notificationState.get(this);
                if (!state)
                    return;
                if (state.handlers[type])
                    this.removeEventListener(type, state.handlers[type]);
                state.handlers[type] = typeof handler === "function" ? handler : null;
                if (state.handlers[type])
                    this.addEventListener(type, state.handlers[type]);
            },
        });
    }

    Object.defineProperty(window, "Notification", { configurable: true, writable: true, value: Notification });

    // Pages that show their notifications through a service worker registration go the same way.
    if (window.ServiceWorkerRegistration && ServiceWorkerRegistration.prototype) {
        ServiceWorkerRegistration.prototype.showNotification = function (title, options) {
            new Notification(title, options);
            return Promise.resolve();
        };
        ServiceWorkerRegistration.prototype.getNotifications = function () {
            return Promise.resolve([]);
        };
    }

    // Pages that ask the permissions API get the same answer as Notification.permission.
    if (navigator.permissions && typeof navigator.permissions.query === "function") {
        const query = navigator.permissions.query.bind(navigator.permissions);
        navigator.permissions.query = function (descriptor) {
            if (descriptor && descriptor.name === "notifications") {
                const status = Object.create(EventTarget.prototype);
                Object.defineProperty(status, "state", { value: "granted", enumerable: true });
                Object.defineProperty(status, "name", { value: "notifications", enumerable: true });
                status.onchange = null;
                return Promise.resolve(status);
            }
            return query(descriptor);
        };
    }

    // ---- Login forms ---------------------------------------------------------------------------

    const textTypes = new Set(["", "text", "email", "tel", "url", "search"]);
    const keyCodes = { ArrowUp: -1, Up: -1, ArrowDown: 1, Down: 1, Enter: 13, Escape: 27, Esc: 27 };

    // Fields already wired to report, and login forms already reported since the last navigation.
    const wiredFields = new WeakSet();
    let reportedForms = new WeakSet();
    let currentLogin = null;
    let filling = false;
    let scanPending = false;

    function isTextField(input) {
        return input instanceof HTMLInputElement && textTypes.has((input.getAttribute("type") || "").toLowerCase())
            && !input.disabled && !input.readOnly;
    }

    function isPasswordField(input) {
        return input instanceof HTMLInputElement && input.type === "password" && !input.disabled;
    }

    // Where the menu goes: just below the field's left edge, in the page's viewport pixels. The
    // application scales them by the view's zoom.
    function positionOf(input) {
        const rect = input.getBoundingClientRect();
        return { left: rect.left, top: rect.bottom };
    }

    // The user-name field of a password field: the nearest text field before it in its form (or
    // in the document, for a form without a form element); otherwise one marked as a user name.
    function usernameFieldFor(password) {
        const scope = password.form || document;
        const fields = Array.from(scope.querySelectorAll("input"));
        const index = fields.indexOf(password);
        for (let i = index - 1; i >= 0; --i) {
            if (isPasswordField(fields[i]))
                break;
            if (isTextField(fields[i]))
                return fields[i];
        }
        return fields.find((field) => isTextField(field)
            && (field.autocomplete === "username" || field.autocomplete === "email")) || null;
    }

    // A login form has exactly one password field; forms with more set or change a password.
    function findLogins() {
        const groups = new Map();
        for (const input of document.querySelectorAll("input")) {
            if (!isPasswordField(input))
                continue;
            const key = input.form || document;
            if (!groups.has(key))
                groups.set(key, []);
            groups.get(key).push(input);
        }
        const logins = [];
        for (const [scope, passwords] of groups) {
            if (passwords.length === 1)
                logins.push({ scope: scope, password: passwords[0], username: usernameFieldFor(passwords[0]) });
        }
        return logins;
    }

    function reportKey(event) {
        const code = keyCodes[event.key];
        if (code !== undefined)
            post("autoFill", ["onKeyUp", code]);
    }

    function wire(login) {
        const fields = [[login.username, "Username"], [login.password, "Password"]];
        for (const [field, kind] of fields) {
            if (!field || wiredFields.has(field))
                continue;
            wiredFields.add(field);
            field.addEventListener("input", () => {
                if (filling)
                    return;
                post("autoFill", ["on" + kind + "Change", field.value, positionOf(field)]);
            });
            field.addEventListener("focus", () => {
                currentLogin = loginOf(field) || currentLogin;
                post("autoFill", ["on" + kind + "Focused", positionOf(field)]);
            });
            field.addEventListener("blur", () => post("autoFill", ["on" + kind + "Blurred"]));
            field.addEventListener("keyup", reportKey);
        }
    }

    function loginOf(field) {
        return findLogins().find((login) => login.username === field || login.password === field) || null;
    }

    function scan() {
        scanPending = false;
        for (const login of findLogins()) {
            wire(login);
            if (reportedForms.has(login.password))
                continue;
            reportedForms.add(login.password);
            if (!currentLogin || !currentLogin.password.isConnected)
                currentLogin = login;
            post("autoFill", ["onLoginFound", {
                username: login.username ? login.username.value : "",
                password: login.password.value,
            }]);
        }
    }

    function scheduleScan() {
        // While the parser is still at work the page's own scripts may yet fill the form (a
        // returning user's name, say); the form is reported as it stands once parsing is done.
        if (scanPending || document.readyState === "loading")
            return;
        scanPending = true;
        schedule(scan, 0);
    }

    // Forms that arrive later, and fields that turn into password fields, are found as they appear.
    const observer = new MutationObserver((mutations) => {
        for (const mutation of mutations) {
            if (mutation.type === "attributes" || mutation.addedNodes.length) {
                scheduleScan();
                return;
            }
        }
    });

    function observe() {
        observer.observe(document.documentElement || document, {
            childList: true,
            subtree: true,
            attributes: true,
            attributeFilter: ["type"],
        });
        scheduleScan();
    }

    // A single-page application changes its route without loading a page; a login form that is
    // still there counts as newly found, as it would after a real navigation.
    function routeChanged() {
        reportedForms = new WeakSet();
        scheduleScan();
    }
    for (const method of ["pushState", "replaceState"]) {
        const original = history[method];
        history[method] = function () {
            const result = original.apply(this, arguments);
            routeChanged();
            return result;
        };
    }
    window.addEventListener("popstate", routeChanged);
    window.addEventListener("hashchange", routeChanged);

    if (document.documentElement)
        observe();
    else
        document.addEventListener("readystatechange", observe, { once: true });
    document.addEventListener("DOMContentLoaded", scheduleScan);

    // Sets a field the way typing would, so the page's own listeners (and the value trackers of
    // frameworks) see the change.
    function fill(field, value) {
        if (!field)
            return;
        valueSetter.call(field, value);
        field.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertReplacementText", data: value }));
        field.dispatchEvent(new Event("change", { bubbles: true }));
    }

    const autoFill = {
        // Fills the login form the user is in, or the one found first.
        autoFill(username, password) {
            let login = currentLogin && currentLogin.password.isConnected ? currentLogin : null;
            if (!login)
                login = findLogins()[0] || null;
            if (!login)
                return false;
            filling = true;
            try {
                fill(login.username, String(username));
                fill(login.password, String(password));
            } finally {
                filling = false;
            }
            return true;
        },
    };

    Object.defineProperty(window, "kvAPIHelper", {
        configurable: false,
        writable: false,
        value: Object.freeze({ autoFill: Object.freeze(autoFill), connect: connect }),
    });
})();
