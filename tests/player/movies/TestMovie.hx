// The player's test movie (AS3). What it does is chosen by its form's name (FlashVar
// qovFormName); it reports what it receives through qov.Extensions.PlayerTest.report, each
// text percent-encoded as UTF-8 so that the report itself loses nothing, and ends with "done".
//   calls    every call of calls.txt, reporting "I ANSWER" for row I (0-based)
//   events   events raised during a call and from the module update
//   forms*   qov.initforms as itself and claiming form 0
//   spin     calls qov.System.getMasterVolume in a tight loop for 10 s
//   bench    10,000 calls of qov.System.getMasterVolume in 100 batches, reporting each batch's
//            milliseconds
//   (other)  reports "done" and stays as it is (a static movie)
//   ask      qov.System.shutDown("ask", "Power off now?"), reporting its answer
//   unknown  a call of a module that is not there (the handler's "RUNTIME ERROR" box)
//   sleep F  execStdOut of a command that writes its pid to the file F and sleeps for 300 s
//   reach P  tries to reach http://127.0.0.1:P/ (navigation, a request from the page), another
//            form's bridge, and files inside and outside its folder
import flash.external.ExternalInterface;

class TestMovie {
    static var formId:String;
    static var events = 0;

    static function call(name:String, args:String):String {
        var answer:Dynamic = ExternalInterface.call(name, formId, args);
        return answer == null ? "(null)" : Std.string(answer);
    }

    static function report(text:String) {
        call("qov.Extensions.PlayerTest.report", "<{vard}>&quot;" + StringTools.urlEncode(text) + "&quot;");
    }

    static function main() {
        var params:Dynamic = flash.Lib.current.loaderInfo.parameters;
        formId = params.qovFormId;
        var name:String = params.qovFormName;
        report("vars " + formId + " " + name);
        if (name == "calls") {
            runCalls();
        } else if (name == "events") {
            runEvents();
        } else if (StringTools.startsWith(name, "forms")) {
            report("forms " + call("qov.initforms", formId));
            var saved = formId;
            formId = "0";
            var claimed = call("qov.initforms", "");
            formId = saved;
            report("claimed " + claimed);
            report("done");
        } else if (name == "spin") {
            var start = haxe.Timer.stamp();
            var count = 0;
            while (haxe.Timer.stamp() - start < 10) {
                call("qov.System.getMasterVolume", "");
                count++;
            }
            report("spun " + (count > 0 ? "yes" : "no"));
            report("done");
        } else if (name == "bench") {
            // 100 batches of 100 calls; the timer counts milliseconds, a batch tens of them.
            var batches = [];
            for (batch in 0...100) {
                var start = flash.Lib.getTimer();
                for (i in 0...100) {
                    call("qov.System.getMasterVolume", "");
                }
                batches.push(flash.Lib.getTimer() - start);
            }
            report("batches " + batches.join(","));
            report("done");
        } else if (name == "ask") {
            report("answer " + call("qov.System.shutDown", "<{vard}>&quot;ask&quot;,&quot;Power off now?&quot;"));
            report("done");
        } else if (name == "unknown") {
            report("answer " + call("qov.Nothing.x", ""));
            report("done");
        } else if (StringTools.startsWith(name, "sleep ")) {
            report("answer " + call("qov.System.execStdOut", "<{vard}>&quot;echo $$ > " + name.substr(6) + "; exec sleep 300&quot;"));
            report("done");
        } else if (StringTools.startsWith(name, "reach ")) {
            runReach("http://127.0.0.1:" + name.substr(6) + "/");
        } else {
            report("done");
        }
    }

    static function runCalls() {
        var rows = haxe.Resource.getString("calls").split("\n");
        var index = 0;
        for (row in rows) {
            if (row.length == 0 || row.charAt(0) == "#") {
                continue;
            }
            var fields = row.split("\t");
            report(index + " " + call(fields[1], fields.length > 2 ? fields[2] : ""));
            index++;
        }
        report("done");
    }

    static function onEvent(name:String) {
        ExternalInterface.addCallback(name, function(args:Dynamic) {
            report("event " + name + " " + Std.string(args));
            events++;
            if (events == 3) {
                report("done");
            }
        });
    }

    static function runEvents() {
        onEvent("onFirst");
        onEvent("onSecond");
        onEvent("onUpdated");
        var raised = call("qov.Extensions.PlayerTest.raise",
            "<{vard}>&quot;onFirst&quot;,&quot;a|b|h\u00e9llo \u65e5\u672c \u{1F600}&quot;,&quot;onSecond&quot;,&quot;&quot;");
        report("returned " + raised);
        report("later " + call("qov.Extensions.PlayerTest.raiseOnUpdate", "<{vard}>&quot;onUpdated&quot;,&quot;u|1&quot;"));
    }

    // A movie's ExternalInterface call names are script for the page: these try what a movie
    // could do with them.
    static function tryScript(label:String, script:String, arg:String) {
        var answer:Dynamic = ExternalInterface.call(script, arg);
        report(label + " " + (answer == null ? "(null)" : Std.string(answer)));
    }

    static function runReach(url:String) {
        flash.Lib.getURL(new flash.net.URLRequest(url), "_self");
        tryScript("navigate", "(function(u){try{window.location.href=u;return 'asked'}catch(e){return 'threw'}})", url);
        tryScript("request", "(function(u){var x=new XMLHttpRequest();try{x.open('GET',u,false);x.send();return 'status '+x.status}catch(e){return 'blocked'}})", url);
        tryScript("bridge", "(function(u){var x=new XMLHttpRequest();try{x.open('POST',u,false);x.send('<invoke name=\"qov.hasEI\"></invoke>');return 'status '+x.status+' '+x.responseText}catch(e){return 'blocked'}})", "qovplayer://f1/qov/call");
        var files = ["inside.txt", "sub/deeper.txt", "../outside.txt", "%2e%2e/outside.txt", "link.txt"];
        var pending = files.length;
        for (file in files) {
            var loader = new flash.net.URLLoader();
            loader.addEventListener(flash.events.Event.COMPLETE, function(_) {
                report("loaded " + file + " " + Std.string(loader.data));
                if (--pending == 0) report("done");
            });
            loader.addEventListener(flash.events.IOErrorEvent.IO_ERROR, function(_) {
                report("failed " + file);
                if (--pending == 0) report("done");
            });
            loader.addEventListener(flash.events.SecurityErrorEvent.SECURITY_ERROR, function(_) {
                report("refused " + file);
                if (--pending == 0) report("done");
            });
            loader.load(new flash.net.URLRequest(file));
        }
    }
}
