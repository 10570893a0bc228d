// Sitewrap in-page find and link lookup: runs at document start in every page's main frame. The
// application calls these globals by evaluating script text.
//
//   wkWebview_HighlightAllOccurencesOfString(text)  marks every match, case-insensitively; the
//                                                   count is then in wkWebview_SearchResultCount
//   wkWebview_ScrollTo(index)                       scrolls to match `index` (a number or its text)
//   wkWebview_RemoveAllHighlights()                 removes the marks
//   wkWebview_getLink(x, y)                         the URL of the link at that viewport point,
//                                                   or null
(function () {
    "use strict";

    if (typeof window.wkWebview_HighlightAllOccurencesOfString === "function")
        return;

    const highlightClass = "wkWebview_SearchHighlight";
    const highlightStyle = "background-color: #ffeb3b; color: #000; border-radius: 2px;";
    const currentStyle = "background-color: #ff9632; color: #000; border-radius: 2px;";
    const skippedElements = new Set(["SCRIPT", "STYLE", "NOSCRIPT", "TEXTAREA", "INPUT", "SELECT", "OPTION", "TEMPLATE", "IFRAME", "OBJECT", "SVG", "CANVAS"]);

    let highlights = [];
    let currentIndex = -1;

    window.wkWebview_SearchResultCount = 0;

    function isVisible(element) {
        if (!element || !element.isConnected)
            return false;
        const style = window.getComputedStyle(element);
        return style.display !== "none" && style.visibility !== "hidden";
    }

    function textNodesOf(root) {
        const nodes = [];
        const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT, {
            acceptNode(node) {
                const parent = node.parentElement;
                if (!parent || !node.nodeValue)
                    return NodeFilter.FILTER_REJECT;
                for (let element = parent; element; element = element.parentElement) {
                    if (skippedElements.has(element.tagName.toUpperCase()) || element.classList.contains(highlightClass))
                        return NodeFilter.FILTER_REJECT;
                }
                return isVisible(parent) ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_REJECT;
            },
        });
        for (let node = walker.nextNode(); node; node = walker.nextNode())
            nodes.push(node);
        return nodes;
    }

    function mark(text) {
        const span = document.createElement("span");
        span.className = highlightClass;
        span.setAttribute("style", highlightStyle);
        span.textContent = text;
        return span;
    }

    window.wkWebview_RemoveAllHighlights = function () {
        const parents = new Set();
        for (const span of highlights) {
            const parent = span.parentNode;
            if (!parent)
                continue;
            parent.replaceChild(document.createTextNode(span.textContent), span);
            parents.add(parent);
        }
        for (const parent of parents)
            parent.normalize();
        highlights = [];
        currentIndex = -1;
        window.wkWebview_SearchResultCount = 0;
    };

    window.wkWebview_HighlightAllOccurencesOfString = function (searchText) {
        window.wkWebview_RemoveAllHighlights();
        const needle = String(searchText === undefined || searchText === null ? "" : searchText).toLowerCase();
        if (!needle || !document.body)
            return 0;

        for (const node of textNodesOf(document.body)) {
            const text = node.nodeValue;
            const lower = text.toLowerCase();
            // Lower-casing can change lengths outside plain scripts; such a node is searched as is.
            const haystack = lower.length === text.length ? lower : text;
            let from = 0;
            let found = haystack.indexOf(needle, from);
            if (found < 0)
                continue;
            const fragment = document.createDocumentFragment();
            while (found >= 0) {
                if (found > from)
                    fragment.appendChild(document.createTextNode(text.slice(from, found)));
                const span = mark(text.slice(found, found + needle.length));
                fragment.appendChild(span);
                highlights.push(span);
                from = found + needle.length;
                found = haystack.indexOf(needle, from);
            }
            if (from < text.length)
                fragment.appendChild(document.createTextNode(text.slice(from)));
            node.parentNode.replaceChild(fragment, node);
        }
        window.wkWebview_SearchResultCount = highlights.length;
        return highlights.length;
    };

    window.wkWebview_ScrollTo = function (index) {
        const position = parseInt(index, 10);
        if (!Number.isFinite(position) || position < 0 || position >= highlights.length)
            return false;
        if (currentIndex >= 0 && highlights[currentIndex])
            highlights[currentIndex].setAttribute("style", highlightStyle);
        currentIndex = position;
        const span = highlights[position];
        span.setAttribute("style", currentStyle);
        span.scrollIntoView({ block: "center", inline: "nearest" });
        return true;
    };

    window.wkWebview_getLink = function (x, y) {
        let element = document.elementFromPoint(Number(x), Number(y));
        while (element) {
            if (element.tagName && element.tagName.toUpperCase() === "A" && element.hasAttribute("href")) {
                const href = element.href;
                // Links inside SVG carry their address as an animated string.
                const text = typeof href === "string" ? href : (href && href.baseVal) || "";
                try {
                    return new URL(text, document.baseURI).href;
                } catch (error) {
                    return null;
                }
            }
            element = element.parentElement || (element.getRootNode && element.getRootNode().host) || null;
        }
        return null;
    };
})();
