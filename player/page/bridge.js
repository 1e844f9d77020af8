// The page side of qovplayer: plays the form's movie in Ruffle and carries its
// ExternalInterface calls to the player, and the player's events to the movie.
//
// Ruffle evaluates a call name as a script expression, so a call of "qov.System.getlocalTime"
// reaches window.qov.System.getlocalTime: a chain of proxies turns every name below "qov"
// into a function that sends the call. A call is one synchronous POST to qov/call; its reply
// holds the answer and the events that the call raised into this form, which reach the movie
// after the call has returned, in order with the events raised later.
"use strict";

(function () {
    const form = window.qovForm;
    let player = null;
    let running = false;
    let draining = false;
    let lastNumber = 0;
    const pending = [];

    function escapeText(value) {
        return String(value).replace(/</g, "&lt;").replace(/>/g, "&gt;");
    }

    function textOf(value) {
        return value === undefined || value === null ? "" : String(value);
    }

    function post(path, body) {
        const request = new XMLHttpRequest();
        request.open("POST", path, false);
        request.setRequestHeader("Content-Type", "text/plain;charset=UTF-8");
        request.send(body);
        return request.status === 200 ? request.responseText : null;
    }

    // Every event of this form goes through one queue, in the order the player raised them:
    // those a call raised are queued when its reply arrives, those raised outside a call when
    // the player's script runs. A reply repeats the events sent as script since the previous
    // one, before its own; each number is taken once, so an event whose script was still on its
    // way when the reply came keeps its place. The queue is emptied by a task of its own, so
    // that no event reaches the movie before the call that raised it has returned.
    function deliver(number, name, args) {
        if (number <= lastNumber) {
            return;
        }
        lastNumber = number;
        pending.push([name, args]);
        if (!draining) {
            draining = true;
            setTimeout(drain, 0);
        }
    }

    function drain() {
        draining = false;
        if (!running) {
            return;
        }
        while (pending.length > 0) {
            const event = pending.shift();
            try {
                player.ruffle().callExternalInterface(event[0], event[1]);
            } catch (error) {
                console.error("qovplayer: event " + event[0] + " not delivered: " + error);
            }
        }
    }

    function call(name, args) {
        // A movie that calls runs, even before Ruffle's load() has settled.
        running = true;
        const request = '<invoke name="' + escapeText(name) + '" returntype="xml"><arguments>' +
            "<string>" + escapeText(textOf(args[0])) + "</string>" +
            "<string>" + escapeText(textOf(args[1])) + "</string>" +
            "</arguments></invoke>";
        let reply;
        try {
            const text = post("qov/call", request);
            reply = text === null ? null : JSON.parse(text);
        } catch (error) {
            reply = null;
        }
        if (reply === null) {
            return "";
        }
        for (const event of reply.events) {
            deliver(event[0], event[1], event[2]);
        }
        return reply.answer;
    }

    function proxy(path) {
        return new Proxy(function () {}, {
            get: function (target, key) {
                return typeof key === "string" ? proxy(path + "." + key) : undefined;
            },
            apply: function (target, self, args) {
                return call(path, args);
            },
        });
    }

    window.qov = proxy("qov");
    window.qovPlayer = { deliver: deliver };

    window.RufflePlayer = window.RufflePlayer || {};
    window.RufflePlayer.config = {
        publicPath: "qov/ruffle/",
        polyfills: false,
        autoplay: "on",
        unmuteOverlay: "hidden",
        splashScreen: false,
        contextMenu: "off",
        showSwfDownload: false,
        letterbox: "off",
        openUrlMode: "deny",
        warnOnUnsupportedContent: false,
        logLevel: "error",
        preferredRenderer: form.renderer,
    };

    window.addEventListener("DOMContentLoaded", function () {
        player = window.RufflePlayer.newest().createPlayer();
        document.getElementById("stage").appendChild(player);
        player.ruffle().load({
            url: form.movie,
            base: "movie/",
            parameters: { qovFormId: String(form.id), qovFormName: form.name },
            allowScriptAccess: true,
            wmode: form.transparent ? "transparent" : "opaque",
        }).then(function () {
            running = true;
            post("qov/ready", "");
            drain();
        }, function (error) {
            post("qov/failed", String(error));
        });
    });
})();
