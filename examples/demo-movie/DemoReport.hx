import qov.Qov;

/**
 * The demo's test mode: when the module qov.Extensions.DemoReport is present (only the tests
 * install it), every value the movie shows is also sent to it with the answer it came from,
 * so that a test can compare both with what `qovhost call` answers.
 */
class DemoReport {
	static inline var MODULE = "qov.Extensions.DemoReport";

	static var enabled = false;

	public static function enable(extensions:Array<String>):Void {
		enabled = extensions.indexOf(MODULE) >= 0;
	}

	// Hex digits of the UTF-8 bytes: no escaping on the way changes them.
	static function hex(text:String):String {
		return haxe.io.Bytes.ofString(text).toHex();
	}

	/** `what` names the call ("getResolution", "getVolumeName 1"), `shown` is the text on screen. */
	public static function report(what:String, answer:String, shown:String):Void {
		if (enabled)
			Qov.callText(MODULE + ".report", [hex(what), hex(answer), hex(shown)]);
	}
}
