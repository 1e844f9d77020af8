import haxe.io.Bytes;
import qov.RuntimeDescription;
import sys.FileSystem;
import sys.io.File;
import sys.io.Process;

using StringTools;

/**
 * The demo movie in qovplayer under the harness's services, in its test mode: every value it
 * shows is reported with the answer it came from (through qov.Extensions.DemoReport) and
 * compared with what `qovhost call` answers in the same environment; a click on the
 * wave-volume slider must change the null sink's volume (read with pactl), a click on Ping
 * must bring the hello example's event back into the movie, and a click on a display mode,
 * confirmed, must switch the screen to it.
 *
 *   haxe ... --run DemoTest QOVPLAYER QOVHOST BASE MOVIE WORKDIR
 */
class DemoTest {
	static var host:String;
	static var base:String;
	static var failures = 0;
	static var report:String;

	// The slider's track, the Ping button, the mode grid and the confirmation box's Switch
	// button, in the movie's stage coordinates (DemoMovie.hx).
	static inline var SLIDER_X = 430;
	static inline var SLIDER_Y = 330;
	static inline var SLIDER_WIDTH = 300;
	static inline var PING_X = 445;
	static inline var PING_Y = 514;
	static inline var MODES_X = 20;
	static inline var MODES_Y = 178;
	static inline var MODE_WIDTH = 96;
	static inline var MODE_HEIGHT = 17;
	static inline var SWITCH_X = 290;
	static inline var SWITCH_Y = 312;

	static function main() {
		var args = Sys.args();
		var player = args[0];
		host = args[1];
		base = args[2];
		var movie = args[3];
		var work = args[4];
		FileSystem.createDirectory(work);
		report = work + "/report.txt";
		Sys.putEnv("QOV_DEMO_REPORT", report);

		var volumeBefore = call("getWaveVolume", []);
		playing(player, movie, play);
		Sys.command(host, ["--base", base, "--no-gui", "call", "qov.System.setWaveVolume", volumeBefore]);

		// Without a sound server the wave volume is shown as failed, with its answer.
		var server = Sys.getEnv("PULSE_SERVER");
		Sys.putEnv("PULSE_SERVER", "unix:" + work + "/no-such-socket");
		playing(player, movie, function() {
			var wave = waitFor("the wave volume", r -> r.what == "getWaveVolume", 0);
			check("getWaveVolume without a sound server", wave.answer, "0");
			check("shown as failed", Std.string(wave.shown.indexOf("failed: 0") >= 0), "true");
		});
		Sys.putEnv("PULSE_SERVER", server == null ? "" : server);

		if (failures > 0) {
			Sys.println('$failures failure(s)');
			Sys.exit(1);
		}
		Sys.println("all passed");
	}

	// Runs `what` while the player plays the movie with a fresh report, then ends the player.
	static function playing(player:String, movie:String, what:Void->Void) {
		if (FileSystem.exists(report))
			FileSystem.deleteFile(report);
		// The player's output goes to a file: a pipe nobody reads could fill and stop it.
		var log = report + ".player.log";
		var process = new Process("sh", ["-c", 'exec "$$0" "$$@" >"$log" 2>&1', player, "--base", base, movie]);
		try {
			what();
		} catch (e:Dynamic) {
			fail("the run", Std.string(e) + "; the player's output:\n" + (FileSystem.exists(log) ? File.getContent(log) : ""));
		}
		// The player's own tests check how it ends (status, leaks); here it only has to end.
		Sys.command("kill", ["-TERM", Std.string(process.getPid())]);
		try {
			process.exitCode();
		} catch (e:Dynamic) {}
		process.close();
	}

	static function play() {
		// Everything the movie shows at start, the command line's output last.
		waitFor("its first screen", r -> r.what.startsWith("execStdOut "), 0);
		var reports = readReports();
		var seen = new Map<String, Bool>();
		for (r in reports) {
			seen.set(r.what, true);
			if (!r.what.startsWith("qov."))
				seen.set(r.what.split(" ")[0], true);
		}
		for (what in [
			"qov.initialise", "qov.initialise extensions", "getlocalTime", "getResolution", "getDisplayModes", "getNumberOfVolumes", "getVolumeName",
			"getFreeSpace", "getTotalSpace", "getWaveVolume", "execStdOut"
		])
			check('$what shown', Std.string(seen.exists(what)), "true");

		var description = RuntimeDescription.parse(ServeTransport.forMovie(run(host, ["--base", base, "--no-gui", "call", "qov.initialise"]), false));
		for (r in reports) {
			var words = r.what.split(" ");
			var method = words[0];
			if (!r.what.startsWith("qov.") && r.shown.indexOf("failed") >= 0)
				fail(r.what, 'shown as failed: ${r.shown}');
			switch (method) {
				case "qov.initialise":
					if (words.length == 1)
						check(r.what, r.answer, '${description.systemVersion} ${description.screenWidth}x${description.screenHeight}');
					else
						check(r.what, r.answer, description.extensions.join(" "));
				case "getlocalTime":
				// Compared below, where the clock may turn.
				case "ping" | "onPing":
				// Only after a click.
				case "getFreeSpace":
					// Free space (KiB) moves while other programs write: the tests beside this one
					// write and remove files of 64 MiB and more. A reading within 2 GiB is the same
					// volume's; a made-up or other volume's figure would not be.
					var want = Std.parseFloat(call(method, words.slice(1)));
					var got = Std.parseFloat(r.answer);
					if (!(got > 0 && Math.abs(got - want) <= 2 * 1024 * 1024))
						fail(r.what, 'got ${r.answer}, qovhost call answers $want');
				case "execStdOut":
					check(r.what, r.answer, call(method, [r.what.substr("execStdOut ".length)]));
				default:
					check(r.what, r.answer, call(method, words.slice(1)));
			}
		}
		var times = [for (r in reports) if (r.what == "getlocalTime") r.answer];
		var now = call("getlocalTime", []);
		if (times[times.length - 1] != now) {
			// The minute turned: the movie's next reading (within a second) must match.
			var next = waitFor("the next time", r -> r.what == "getlocalTime", reports.length);
			check("getlocalTime", next.answer, call("getlocalTime", []));
		}

		var window = findWindow();
		// A quarter of the slider: 0x40 per channel, 25 %.
		var count = readReports().length;
		click(window, SLIDER_X + Std.int(SLIDER_WIDTH / 4), SLIDER_Y + 7);
		var wave = waitFor("the wave volume after the click", r -> r.what == "getWaveVolume", count);
		check("getWaveVolume after the click", wave.answer, Std.string(0x00400040));
		var pactl = run("pactl", ["get-sink-volume", "@DEFAULT_SINK@"]);
		check("sink volume after the click (pactl)", matches(pactl).join(" "), "16384 16384");

		count = readReports().length;
		click(window, PING_X, PING_Y);
		var event = waitFor("the onPing event", r -> r.what == "onPing", count);
		check("onPing pieces", event.answer.split("!}}v{}!")[0], "from the demo");
		check("onPing shown", Std.string(event.shown.startsWith("onPing arrived: from the demo | at ")), "true");

		// A click on another mode, then on Switch in the confirmation box: the screen takes that
		// size (and gets its own back afterwards).
		var before = qov.SystemResults.resolution(call("getResolution", [])).value;
		var sizes:Array<qov.SystemResults.Resolution> = [];
		for (m in qov.SystemResults.modes(call("getDisplayModes", [])).value)
			if (!Lambda.exists(sizes, s -> s.width == m.width && s.height == m.height))
				sizes.push(m);
		var index = Lambda.findIndex(sizes, s -> s.width != before.width || s.height != before.height);
		if (index < 0)
			throw "the display has one size only";
		var target = sizes[index];
		// Switch is clicked once the box shows; a click on the mode that a loaded machine loses
		// is given again (the box only asks).
		var asked = null;
		for (attempt in 0...3) {
			count = readReports().length;
			click(window, MODES_X + (index % 4) * MODE_WIDTH + 10, MODES_Y + Std.int(index / 4) * MODE_HEIGHT + 6);
			asked = poll(r -> r.what == "askSwitch", count, 20);
			if (asked != null)
				break;
		}
		if (asked == null)
			throw "the movie did not ask to switch after three clicks on a mode";
		check("the mode asked for", asked.shown, '${target.width}x${target.height}');
		count = readReports().length;
		click(window, SWITCH_X, SWITCH_Y);
		var switched = waitFor("the resolution after switching", r -> r.what == "getResolution", count);
		check("getResolution after switching", switched.answer, '[${target.width},${target.height},${before.bits}]');
		check("qovhost sees the switch", call("getResolution", []), switched.answer);
		Sys.command(host, ["--base", base, "--no-gui", "call", "qov.System.setResolution", Std.string(before.width), Std.string(before.height)]);
	}

	static function matches(text:String):Array<String> {
		var found = [];
		var pattern = ~/front-(left|right): ([0-9]+) /;
		while (pattern.match(text)) {
			found.push(pattern.matched(2));
			text = pattern.matchedRight();
		}
		return found;
	}

	// --- The movie's reports -------------------------------------------------------------

	static function readReports():Array<{what:String, answer:String, shown:String}> {
		if (!FileSystem.exists(report))
			return [];
		var reports = [];
		for (line in File.getContent(report).split("\n")) {
			var fields = line.split(" ");
			if (fields.length == 3)
				reports.push({what: unhex(fields[0]), answer: unhex(fields[1]), shown: unhex(fields[2])});
		}
		return reports;
	}

	// The first report after the first `skip` ones that `matches`; waits for it (up to a minute,
	// a limit for a player that hangs, not a measure of speed).
	static function waitFor(awaited:String, matches:{what:String, answer:String, shown:String}->Bool, skip:Int) {
		var found = poll(matches, skip, 60);
		if (found == null)
			throw 'the movie did not report $awaited (${readReports().length} reports)';
		return found;
	}

	// The first report after the first `skip` that matches, within `seconds`; null if none comes.
	static function poll(matches:{what:String, answer:String, shown:String}->Bool, skip:Int, seconds:Int) {
		for (attempt in 0...seconds * 10) {
			var reports = readReports();
			for (i in skip...reports.length)
				if (matches(reports[i]))
					return reports[i];
			Sys.sleep(0.1);
		}
		return null;
	}

	static function unhex(text:String):String {
		return text == "" ? "" : Bytes.ofHex(text).toString();
	}

	// --- The window ----------------------------------------------------------------------

	static function findWindow():{x:Int, y:Int} {
		for (attempt in 0...600) {
			var id = run("xdotool", ["search", "--name", "^main$"]).split("\n")[0];
			if (id != "") {
				var geometry = run("xdotool", ["getwindowgeometry", "--shell", id]);
				var x = ~/X=([0-9]+)/, y = ~/Y=([0-9]+)/;
				if (x.match(geometry) && y.match(geometry))
					return {x: Std.parseInt(x.matched(1)), y: Std.parseInt(y.matched(1))};
			}
			Sys.sleep(0.1);
		}
		throw "no window named main";
	}

	static function click(window:{x:Int, y:Int}, x:Int, y:Int) {
		Sys.command("xdotool", ["mousemove", Std.string(window.x + x), Std.string(window.y + y), "click", "1"]);
	}

	// --- Helpers -------------------------------------------------------------------------

	// qovhost call's answer as the movie receives it.
	static function call(method:String, args:Array<String>):String {
		return ServeTransport.forMovie(run(host, ["--base", base, "--no-gui", "call", 'qov.System.$method'].concat(args)), false);
	}

	static function run(program:String, args:Array<String>):String {
		var p = new Process(program, args);
		var out = p.stdout.readAll().toString();
		p.exitCode();
		p.close();
		return out.endsWith("\n") ? out.substr(0, out.length - 1) : out;
	}

	static function check(what:String, got:Null<String>, want:String) {
		if (got != want)
			fail(what, 'got ${haxe.Json.stringify(got)}, want ${haxe.Json.stringify(want)}');
	}

	static function fail(what:String, detail:String) {
		failures++;
		Sys.println('FAIL $what: $detail');
	}
}
