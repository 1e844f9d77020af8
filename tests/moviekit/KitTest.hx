import haxe.Json;
import qov.*;
import qov.Value;

using StringTools;

/**
 * The movie library against the real host: argument texts against `qovhost call`'s builder,
 * answer decoding against the result encoders run by the real handler, the handshake with
 * several forms, events, and the typed System calls against `qovhost call` in the same
 * environment (the harness's X server and sound server; without them the test fails).
 *
 *   haxe -cp moviekit/haxe -cp tests/moviekit --run KitTest QOVHOST BASE ARGTEXT_TOOL
 */
class KitTest {
	static var host:String;
	static var base:String;
	static var argTextTool:String;
	static var failures = 0;

	static var FORMS = ["--form", "0:main", "--form", "2:popup:transparent", "--form", "5:third"];

	static function main() {
		var args = Sys.args();
		host = args[0];
		base = args[1];
		argTextTool = args[2];
		var serve = new ServeTransport(host, ["--base", base].concat(FORMS));
		serve.install();

		argumentTexts();
		answerShapes();
		handshake();
		events();
		systemCalls();
		systemArguments();
		serve.close();

		if (failures > 0) {
			Sys.println('$failures failure(s)');
			Sys.exit(1);
		}
		Sys.println("all passed");
	}

	// --- Argument texts ------------------------------------------------------------------

	static function argumentTexts() {
		// Each row: the values, and what the command receives when that is not the values
		// themselves (limits of the argument format, the same for qovhost call).
		var rows:Array<{values:Array<String>, ?received:Array<String>}> = [
			{values: []},
			{values: [""]}, // one empty argument, unlike no arguments
			{values: ["plain", "two words"]},
			{values: ["a,b", ",", ",,x,"]}, // commas inside values
			{values: ["say \"hi\"", "\"", "\"\""]}, // double quotes
			{values: ["it's", "'"]}, // apostrophes
			{values: ["a&b", "<b>", "x>y<z", "&lt;&gt;&quot;&apos;&amp;"]}, // "&", angle brackets, literal entities
			{values: ["back\\slash", "\\", "\\\\n", "end\\"]}, // backslashes
			{values: ["héllo 日本 😀", "\u00a0€"]}, // non-ASCII, a non-BMP character
			{values: ["line\nbreak\ttab"]},
			{values: ["-", "--value", "@", "@@", "x@y"]},
			// A backslash and a double quote at either end are taken off by the handler.
			{values: ["\\\"x\\\"", "\\\""], received: ["x", ""]},
			// "@" is not escaped, so the handler's own tokens inside a value are undone.
			{values: ["@q@", "@c@", "@co@", "@dq@", "@amp@"], received: ["\"", ",", ",", "\"", "&"]},
			// A direct call's marker is "<{vard}>"; the entity form inside a value wins over it.
			// (Through the player the marker is sent as "&lt;{vard}&gt;" and comes first.)
			{values: ["a", "<{vard}>b"], received: ["b"]},
		];
		for (row in rows) {
			var label = Json.stringify(row.values);
			var ours = ArgText.build(row.values);
			check('argument text of $label', ours, run(argTextTool, row.values));
			var received = row.received == null ? row.values : row.received;
			var expected = VArray([for (v in received) VString(hex(v))]);
			var got = Qov.call("qov.Extensions.KitTest.args", row.values);
			check('arguments received for $label', show(got), show(expected));
		}
	}

	// --- Answer shapes -------------------------------------------------------------------

	static function answerShapes() {
		var S = VString, N = VNumber, T = VText, A = VArray;
		// The encoders' worked examples and the shapes at their edges: encoder, value,
		// delimiters, and the decoded value.
		var rows:Array<{e:String, v:String, ?d:String, ?d2:String, want:Value}> = [
			// strings
			{e: "qovString", v: "\"abc\"", want: S("abc")},
			{e: "qovString", v: "\"say \"hi\"\"", want: S("say \"hi\"")},
			{e: "qovString", v: "\"héllo 日本 😀 <b>&\"", want: S("héllo 日本 😀 <b>&")},
			{e: "raw", v: "\"17:13\"", want: S("17:13")},
			{e: "raw", v: "\"say \"hi\" <b>\"", want: S("say \"hi\" <b>")},
			{e: "raw", v: "\"\"", want: S("")},
			{e: "raw", v: "\"a\\b\\\\c\"", want: S("a\\b\\\\c")}, // backslashes, either form
			{e: "qovObject", v: "{x:1}", want: S("{x:1}")},
			{e: "qovObject", v: "", want: S("")},
			// not a string: no quotes around the whole
			{e: "qovString", v: "abc", want: T("abc")},
			{e: "qovString", v: "say \"hi\"", want: T("say @q@hi\"")}, // a closing quote alone
			{e: "qovNumber", v: "\"12", want: T("\"12")},
			{e: "raw", v: "\"", want: T("\"")},
			// numbers and booleans
			{e: "qovNumber", v: "\"42\"", want: N(42)},
			{e: "qovNumber", v: "3.5", want: N(3.5)},
			{e: "raw", v: "-1.5e3", want: N(-1500)},
			{e: "raw", v: "16777472", want: N(16777472)},
			{e: "raw", v: "1.", want: T("1.")},
			{e: "raw", v: "0x10", want: T("0x10")},
			{e: "qovBoolean", v: "\"true\"", want: VBool(true)},
			{e: "raw", v: "false", want: VBool(false)},
			{e: "qovBoolean", v: "yes", want: T("yes")},
			{e: "raw", v: "True", want: T("True")},
			// XML and dates
			{e: "qovXML", v: "<a b=@q@1@q@/>", want: VXml("<a b=\"1\"/>")},
			{e: "qovXML", v: "\"<a/>\"", want: VXml("<a/>")},
			{e: "qovDate", v: "2008/12/31", want: VDate("2008/12/31")},
			{e: "qovDate", v: "\"12:00\"", want: VDate("12:00")},
			// arrays of strings
			{e: "qovArrayStr", v: "a,b,c", d: ",", want: A([S("a"), S("b"), S("c")])},
			{e: "qovArrayStr", v: "\"x|y\"", d: "|", want: A([S("x"), S("y")])},
			{e: "qovArrayStr", v: "a||", d: "|", want: A([S("a"), S(""), S("")])},
			{e: "qovArrayStr", v: "say \"hi\"|x", d: "|", want: A([S("say \"hi\""), S("x")])},
			{e: "qovArrayStr", v: "abc", d: "", want: A([S("abc")])},
			{e: "qovArrayStr", v: "", d: ",", want: A([])},
			{e: "qovArrayStr", v: "a,]|[b", d: "|", want: A([S("a,]"), S("[b")])},
			// the 2-D shape
			{e: "qovArrayStr2D", v: "a,b;c,d", d: ";", d2: ",", want: A([A([S("a"), S("b")]), A([S("c"), S("d")])])},
			{e: "qovArrayStr2D", v: "a;", d: ";", d2: ",", want: A([A([S("a")]), A([S("")])])},
			{e: "qovArrayStr2D", v: "a", d: ";", d2: ",", want: A([A([S("a")])])},
			// arrays of bare values
			{e: "qovArray", v: "1024,768,32", d: ",", want: A([N(1024), N(768), N(32)])},
			{e: "qovArray", v: "1|2|3", d: "|", want: A([N(1), N(2), N(3)])},
			{e: "qovArray", v: "\"1,2\"", d: ",", want: A([N(1), N(2)])},
			{e: "qovArray", v: "a,", d: ",", want: A([T("a"), T("")])},
			{e: "qovArray", v: "", d: ",", want: A([])},
			{e: "raw", v: "[[800,600,24],[1024,768,24]]", want: A([A([N(800), N(600), N(24)]), A([N(1024), N(768), N(24)])])},
			// no shape: left as they came
			{e: "raw", v: "", want: T("")},
			{e: "raw", v: "[1,2", want: T("[1,2")},
			{e: "raw", v: "1,2]", want: T("1,2]")},
			{e: "raw", v: "[\"a\"x]", want: T("[\"a\"x]")},
			{e: "raw", v: "[[1],2", want: T("[[1],2")},
			{e: "raw", v: "invalid", want: T("invalid")},
		];
		// Form 0 never announced itself, so its answers carry doubled backslashes; form 2 did.
		Qov.formId = "2";
		Qov.callText("qov.flash9ready");
		for (form in ["0", "2"]) {
			Qov.formId = form;
			for (row in rows) {
				var args = [row.e, row.v, row.d == null ? "," : row.d, row.d2 == null ? "," : row.d2];
				var got = Qov.call("qov.Extensions.KitTest.encode", args);
				check('form $form: ${row.e} of ${Json.stringify(row.v)}', show(got), show(row.want));
			}
		}
	}

	// --- Handshake -----------------------------------------------------------------------

	static function handshake() {
		var names = ["main", "popup", "third"];
		for (asking in [{id: "0", index: 0}, {id: "2", index: 1}, {id: "5", index: 2}]) {
			Qov.formId = asking.id;
			var hs = Qov.start();
			var want = [for (i in 0...3) '${names[i]}:${i == 1 ? "transparent" : "standard"}:${i == asking.index}'];
			var got = hs.forms == null ? ["no forms list"] : [for (f in hs.forms) '${f.name}:${f.transparent ? "transparent" : "standard"}:${f.isThisForm}'];
			check('forms list for form ${asking.id}', got.join(" "), want.join(" "));
			check('this form for form ${asking.id}', hs.thisForm == null ? "none" : hs.thisForm.name, names[asking.index]);
			var d = hs.description;
			if (d == null) {
				fail('form ${asking.id}: no runtime description', Qov.callText("qov.initialise"));
				continue;
			}
			check("extensions", d.extensions.join(" "), "qov.Extensions.Hello qov.Extensions.KitTest");
			check("class count", Std.string(d.classes.length), "36");
			check("first classes", [for (i in 0...4) d.classes[i].name].join(" "), "Extensions Extensions.Hello Extensions.KitTest Application");
			var resolution = System.getResolution();
			check("screen size", '${d.screenWidth}x${d.screenHeight}',
				resolution.ok() ? '${resolution.value.width}x${resolution.value.height}' : "a display (getResolution answered " + resolution.answer + ")");
			check("a constant", d.property("Network", "isPresent"), "true");
			check("no value field", Std.string(d.property("@Forms", "width")), "null");
			check("folders end with /", [for (f in [d.applicationFolder, d.tempFolder, d.fontsFolder, d.desktopFolder, d.preferencesFolder]) f.endsWith("/")].join(" "),
				"true true true true true");
			check("system version", Std.string(d.systemVersion != ""), "true");
		}
		// What is no description or forms list is said so, not half read.
		check("empty description", Std.string(RuntimeDescription.parse("")), "null");
		check("cut description", Std.string(RuntimeDescription.parse("Extensions<{!!z!!}><{!z!!}>Application<{!!z!!}>title<{z}>")), "null");
		check("no forms", Std.string(FormsList.parse("").length), "0");
		check("not a forms list", Std.string(FormsList.parse("main<{!z!}>odd<{!z!!}>")), "null");
	}

	// --- Events --------------------------------------------------------------------------

	static function events() {
		Qov.formId = "5";
		var received:Array<Array<String>> = [];
		Qov.on("onPing", function(pieces) received.push(pieces));
		var answer = Qov.call("qov.Extensions.Hello.ping", ["a", "b c", "x,y \"q\" <é>"]);
		check("ping answer", show(answer), show(VBool(true)));
		check("event pieces", Json.stringify(received), Json.stringify([["a", "b c", "x,y \"q\" <é>"]]));
		check("split of one piece", Json.stringify(EventText.split("")), "[\"\"]");
	}

	// --- Typed System calls --------------------------------------------------------------

	static function systemCalls() {
		Qov.formId = "0";
		// Each typed call's answer equals qovhost call's for the same command, and has the
		// shape of a success: the harness's services are there.
		same("getResolution", [], System.getResolution());
		var modes = System.getDisplayModes();
		same("getDisplayModes", [], modes);
		check("several display modes", Std.string(modes.ok() && modes.value.length > 1), "true");
		same("getMasterVolume", [], System.getMasterVolume());
		var count = System.getNumberOfVolumes();
		same("getNumberOfVolumes", [], count);
		if (count.ok())
			for (i in 0...count.value)
				same("getVolumeName", [Std.string(i)], System.getVolumeName(i));
		same("getTotalSpace", ["0"], System.getTotalSpace(0));
		var free = System.getFreeSpace(0);
		check("free space", Std.string(free.ok() && free.value > 0), "true");
		check("no volume 9", System.getTotalSpace(12).answer, "0");
		var command = "printf '%s' 'héllo \"q\" <b> a\\b'";
		same("execStdOut", [command], System.execStdOut(command));
		check("execStdOut value", System.execStdOut(command).value, "héllo \"q\" <b> a\\b");
		check("no argument, no answer", Qov.callText("qov.System.execStdOut"), "");
		// The clock may turn between the two calls: a second pair must then agree.
		var time = System.getlocalTime();
		if (time.answer != callAnswer("getlocalTime", []))
			time = System.getlocalTime();
		same("getlocalTime", [], time);

		var volume = System.getWaveVolume();
		same("getWaveVolume", [], volume);
		check("a sound server", Std.string(volume.ok() && volume.value != 0), "true");
		System.setWaveVolume(0x00400080);
		check("setWaveVolume", Std.string(System.getWaveVolume().value), Std.string(0x00400080));
		if (volume.ok())
			System.setWaveVolume(volume.value);
	}

	// The calls that change something, through a transport that only records: each sends its
	// command's name and arguments as a movie would, and every command has its call.
	static function systemArguments() {
		var sent = [];
		var real = Qov.transport;
		Qov.transport = function(name, form, args) {
			sent.push(name + " " + args);
			return "";
		};
		System.setResolution(800, 600);
		System.setWaveVolume(0x01000100);
		System.setMasterVolume(5);
		System.exec("a b.txt");
		System.execUnicode("héllo");
		System.shutDown("ask", "Really, \"now\"?");
		System.restart("now");
		Qov.transport = real;
		var want = [
			["setResolution", "800", "600"], ["setWaveVolume", "16777472"], ["setMasterVolume", "5"], ["exec", "a b.txt"],
			["execUnicode", "héllo"], ["shutDown", "ask", "Really, \"now\"?"], ["restart", "now"]
		];
		check("what the changing calls send", sent.join("\n"), [for (w in want) "qov.System." + w[0] + " " + ArgText.build(w.slice(1))].join("\n"));
		var commands = [
			"getResolution", "getDisplayModes", "setResolution", "getWaveVolume", "setWaveVolume", "getMasterVolume", "setMasterVolume",
			"getNumberOfVolumes", "getVolumeName", "getFreeSpace", "getTotalSpace", "exec", "execUnicode", "execStdOut", "shutDown",
			"restart", "getlocalTime"
		];
		check("a typed call per command", [for (c in commands) if (!Reflect.isFunction(Reflect.field(System, c))) c].join(" "), "");
	}

	static function same<T>(method:String, args:Array<String>, reply:Reply<T>) {
		check('System.$method answer', reply.answer, callAnswer(method, args));
		check('System.$method has its shape', Std.string(reply.ok()), "true");
	}

	// qovhost call's answer, as the player hands it to a movie of form 0.
	static function callAnswer(method:String, args:Array<String>):String {
		var raw = run(host, ["--base", base, "--no-gui"].concat(FORMS).concat(["call", 'qov.System.$method']).concat(args));
		return ServeTransport.forMovie(raw, false);
	}

	// --- Helpers -------------------------------------------------------------------------

	static function run(program:String, args:Array<String>):String {
		var p = new sys.io.Process(program, args);
		var out = p.stdout.readAll().toString();
		p.exitCode();
		p.close();
		return out.endsWith("\n") ? out.substr(0, out.length - 1) : out;
	}

	static function hex(text:String):String {
		return haxe.io.Bytes.ofString(text).toHex();
	}

	public static function show(v:Value):String {
		return switch (v) {
			case VString(s): "S" + Json.stringify(s);
			case VNumber(n): "N" + n;
			case VBool(b): "B" + b;
			case VXml(s): "X" + Json.stringify(s);
			case VDate(s): "D" + Json.stringify(s);
			case VArray(a): "[" + [for (e in a) show(e)].join(",") + "]";
			case VText(s): "T" + Json.stringify(s);
		}
	}

	static function check(what:String, got:Null<String>, want:String) {
		if (got != want)
			fail(what, 'got ${Json.stringify(got)}, want ${Json.stringify(want)}');
	}

	static function fail(what:String, detail:String) {
		failures++;
		Sys.println('FAIL $what: $detail');
	}
}
