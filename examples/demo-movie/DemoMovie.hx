import flash.display.Sprite;
import flash.events.MouseEvent;
import flash.events.TimerEvent;
import flash.text.TextField;
import flash.utils.Timer;
import qov.*;
import qov.SystemResults.Resolution;

using StringTools;

/**
 * The demo movie: one window that shows the machine as the System commands see it, live, and
 * lets the user change it. Every value on screen comes from a call made by this movie; a call
 * that failed is shown as failed, with the answer it gave.
 */
class DemoMovie extends Sprite {
	// The wave-volume slider's track, in stage coordinates (the end-to-end test clicks on it).
	public static inline var SLIDER_X = 430;
	public static inline var SLIDER_Y = 330;
	public static inline var SLIDER_WIDTH = 300;

	var time:TextField;
	var resolution:TextField;
	var modes:Sprite;
	var volumes:Sprite;
	var wave:TextField;
	var slider:Sprite;
	var command:TextField;
	var output:TextField;
	var pingState:TextField;
	var extensions:TextField;
	var confirm:Sprite;
	var hasHello = false;

	static function main() {
		flash.Lib.current.addChild(new DemoMovie());
	}

	function new() {
		super();
		graphics.beginFill(0xf4f5f7);
		graphics.drawRect(0, 0, 800, 600);
		graphics.endFill();

		var hs = Qov.start();
		DemoReport.enable(hs.description == null ? [] : hs.description.extensions);
		var title = Widgets.label(this, 20, 12, 20, true);
		title.text = "qov demo movie";
		var form = Widgets.label(this, 200, 18, 12, false, Widgets.MUTED);
		form.text = 'form ${Qov.formName} (id ${Qov.formId})'
			+ (hs.description == null ? ", no runtime description: " + show(Qov.callText("qov.initialise")) : "");

		Widgets.heading(this, 20, 50, "Local time");
		time = Widgets.label(this, 20, 68, 28, true);

		Widgets.heading(this, 20, 120, "Screen");
		resolution = Widgets.label(this, 20, 140);
		Widgets.label(this, 20, 160, 11, false, Widgets.MUTED).text = "Display modes (click one to switch to it):";
		modes = new Sprite();
		modes.x = 20;
		modes.y = 178;
		addChild(modes);

		Widgets.heading(this, 430, 50, "Volumes");
		volumes = new Sprite();
		volumes.x = 430;
		volumes.y = 70;
		addChild(volumes);

		Widgets.heading(this, 430, 290, "Wave volume");
		wave = Widgets.label(this, 430, 308);
		slider = new Sprite();
		slider.x = SLIDER_X;
		slider.y = SLIDER_Y;
		slider.buttonMode = true;
		slider.addEventListener(MouseEvent.CLICK, function(e:MouseEvent) setWave(e.localX / SLIDER_WIDTH));
		addChild(slider);

		Widgets.heading(this, 430, 360, "Run a command line");
		command = Widgets.input(this, 430, 380, 280, "uname -sr");
		Widgets.button(this, 718, 378, "Run", runCommand);
		output = Widgets.box(this, 430, 408, 350, 64);

		Widgets.heading(this, 430, 482, "An event through qov.Extensions.Hello");
		Widgets.button(this, 430, 502, "Ping", ping);
		pingState = Widgets.label(this, 490, 506, 12);

		Widgets.heading(this, 20, 482, "Extensions present");
		extensions = Widgets.label(this, 20, 502, 12);

		Widgets.heading(this, 20, 300, "Runtime description");
		var runtime = Widgets.label(this, 20, 320, 12);
		var d = hs.description;
		runtime.text = d == null ? failed(Qov.callText("qov.initialise")) : 'system version ${d.systemVersion}\n'
			+ 'screen ${d.screenWidth} x ${d.screenHeight}\napplication folder ${d.applicationFolder}\n'
			+ 'temporary folder ${d.tempFolder}\n${d.classes.length} classes';
		DemoReport.report("qov.initialise", d == null ? "" : '${d.systemVersion} ${d.screenWidth}x${d.screenHeight}', runtime.text);

		var present = hs.description == null ? [] : hs.description.extensions;
		extensions.text = present.length == 0 ? "none" : present.join("\n");
		DemoReport.report("qov.initialise extensions", present.join(" "), extensions.text);
		hasHello = present.indexOf("qov.Extensions.Hello") >= 0;
		pingState.text = hasHello ? "not pinged yet" : "qov.Extensions.Hello is not loaded";
		Qov.on("onPing", function(pieces) {
			pingState.text = "onPing arrived: " + pieces.join(" | ");
			DemoReport.report("onPing", pieces.join("!}}v{}!"), pingState.text);
		});

		showTime();
		showScreen();
		showVolumes();
		showWave();
		runCommand();
		var clock = new Timer(1000);
		clock.addEventListener(TimerEvent.TIMER, function(_) showTime());
		clock.start();
	}

	function showTime() {
		var reply = System.getlocalTime();
		time.text = reply.ok() ? reply.value.trim() : failed(reply.answer);
		time.textColor = reply.ok() ? Widgets.INK : Widgets.FAILED;
		DemoReport.report("getlocalTime", reply.answer, time.text);
	}

	function showScreen() {
		var reply = System.getResolution();
		resolution.text = reply.ok() ? '${reply.value.width} x ${reply.value.height}, ${reply.value.bits} bits per pixel' : failed(reply.answer)
			+ " (no display)";
		resolution.textColor = reply.ok() ? Widgets.INK : Widgets.FAILED;
		DemoReport.report("getResolution", reply.answer, resolution.text);

		clear(modes);
		var list = System.getDisplayModes();
		if (!list.ok() || list.value.length == 0) {
			var none = Widgets.label(modes, 0, 0, 12, false, Widgets.FAILED);
			none.text = failed(list.answer) + " (no display modes)";
			DemoReport.report("getDisplayModes", list.answer, none.text);
			return;
		}
		// Modes that differ only in refresh rate come twice; a size is shown once, and a click
		// switches to it at its highest rate anyway.
		var sizes:Array<Resolution> = [];
		for (mode in list.value)
			if (!Lambda.exists(sizes, m -> m.width == mode.width && m.height == mode.height))
				sizes.push(mode);
		var shown = [];
		for (i in 0...sizes.length) {
			var mode = sizes[i];
			var current = reply.ok() && mode.width == reply.value.width && mode.height == reply.value.height;
			var cell = new Sprite();
			var text = Widgets.label(cell, 0, 0, 11, current, current ? Widgets.ACCENT : Widgets.INK);
			text.text = '${mode.width}x${mode.height}';
			shown.push(text.text);
			cell.x = (i % 4) * 96;
			cell.y = Std.int(i / 4) * 17;
			cell.buttonMode = true;
			cell.mouseChildren = false;
			cell.addEventListener(MouseEvent.CLICK, function(_) askSwitch(mode));
			modes.addChild(cell);
		}
		DemoReport.report("getDisplayModes", list.answer, shown.join(" "));
	}

	function askSwitch(mode:Resolution) {
		if (confirm != null)
			removeChild(confirm);
		confirm = new Sprite();
		confirm.graphics.beginFill(0x000000, 0.35);
		confirm.graphics.drawRect(0, 0, 800, 600);
		confirm.graphics.endFill();
		confirm.graphics.beginFill(0xffffff);
		confirm.graphics.drawRoundRect(250, 230, 300, 120, 12, 12);
		confirm.graphics.endFill();
		Widgets.label(confirm, 270, 250, 14, true).text = 'Switch the screen to ${mode.width} x ${mode.height}?';
		var close = function() {
			removeChild(confirm);
			confirm = null;
		};
		Widgets.button(confirm, 270, 300, "Switch", function() {
			close();
			System.setResolution(mode.width, mode.height);
			showScreen();
		});
		Widgets.button(confirm, 360, 300, "Cancel", close);
		addChild(confirm);
		DemoReport.report("askSwitch", "", '${mode.width}x${mode.height}');
	}

	function showVolumes() {
		clear(volumes);
		var count = System.getNumberOfVolumes();
		DemoReport.report("getNumberOfVolumes", count.answer, count.ok() ? Std.string(count.value) : failed(count.answer));
		if (!count.ok() || count.value == 0) {
			Widgets.label(volumes, 0, 0, 12, false, Widgets.FAILED).text = "no volumes: " + failed(count.answer);
			return;
		}
		// Six rows fit (and getFreeSpace and getTotalSpace address volumes by one digit); with
		// more volumes, five rows and a line that says how many more there are.
		var rows = count.value > 6 ? 5 : count.value;
		if (count.value > rows)
			Widgets.label(volumes, 0, rows * 36, 11, false, Widgets.MUTED).text = '(${count.value - rows} more volumes not shown)';
		for (i in 0...rows) {
			var name = System.getVolumeName(i);
			var free = System.getFreeSpace(i);
			var total = System.getTotalSpace(i);
			var y = i * 36;
			var title = Widgets.label(volumes, 0, y, 12, true);
			title.text = name.ok() ? name.value : failed(name.answer);
			DemoReport.report('getVolumeName $i', name.answer, title.text);
			var sizes = Widgets.label(volumes, 160, y, 11, false, Widgets.MUTED);
			var known = free.ok() && total.ok() && total.value > 0;
			sizes.text = known ? '${gib(free.value)} free of ${gib(total.value)}' : 'free ${show(free.answer)}, total ${show(total.answer)} (failed)';
			DemoReport.report('getFreeSpace $i', free.answer, sizes.text);
			DemoReport.report('getTotalSpace $i', total.answer, sizes.text);
			Widgets.bar(volumes, 0, y + 18, 340, known ? 1 - free.value / total.value : 0, Widgets.ACCENT);
		}
	}

	function showWave() {
		var reply = System.getWaveVolume();
		slider.graphics.clear();
		slider.graphics.beginFill(0xe3e6eb);
		slider.graphics.drawRoundRect(0, 0, SLIDER_WIDTH, 14, 7, 7);
		slider.graphics.endFill();
		if (!reply.ok() || reply.value == 0) {
			// 0 is both silence and the answer without a sound server.
			wave.text = "0 (muted, or failed: " + show(reply.answer) + " without a sound server)";
			wave.textColor = Widgets.FAILED;
		} else {
			var left = (reply.value & 0xffff) / 0x100, right = (reply.value >>> 16) / 0x100;
			wave.text = '${percent(left)} left, ${percent(right)} right (${reply.value}); click the bar to set';
			wave.textColor = Widgets.INK;
			slider.graphics.beginFill(Widgets.ACCENT);
			slider.graphics.drawRoundRect(0, 0, SLIDER_WIDTH * Math.min(1, (left + right) / 2), 14, 7, 7);
			slider.graphics.endFill();
		}
		DemoReport.report("getWaveVolume", reply.answer, wave.text);
	}

	function setWave(fraction:Float) {
		var level = Math.round(Math.max(0, Math.min(1, fraction)) * 0x100);
		System.setWaveVolume(level | (level << 16));
		showWave();
	}

	function runCommand() {
		var reply = System.execStdOut(command.text);
		output.text = reply.ok() ? reply.value : failed(reply.answer);
		output.textColor = reply.ok() ? Widgets.INK : Widgets.FAILED;
		DemoReport.report("execStdOut " + command.text, reply.answer, output.text);
	}

	function ping() {
		if (!hasHello)
			return;
		var answer = Qov.callText("qov.Extensions.Hello.ping", ["from the demo", "at " + time.text]);
		pingState.text = 'ping answered ${show(answer)}, waiting for onPing';
		DemoReport.report("ping", answer, pingState.text);
	}

	static function clear(sprite:Sprite) {
		while (sprite.numChildren > 0)
			sprite.removeChildAt(0);
	}

	static function failed(answer:String):String {
		return "failed: " + show(answer);
	}

	// An answer as text on screen: the empty answer is named, not left blank.
	static function show(answer:String):String {
		return answer == "" ? "(empty answer)" : answer;
	}

	static function gib(kib:Float):String {
		return Std.string(Math.round(kib / 1048576 * 10) / 10) + " GiB";
	}

	static function percent(level:Float):String {
		return Std.string(Math.round(level * 100)) + " %";
	}
}
