// The movie tools/package-check plays in the installed qovplayer, compiled against the installed
// movie library. It reports what it received through execStdOut into the file that
// QOV_CHECK_OUT names, in the player's environment: the hello bundle's greeting (from the
// user's extensions folder), the local time (from the System bundle) and the extension modules
// of the runtime description.
import qov.*;

class InstalledMovie {
	static function text(value:Value):String {
		return switch (value) {
			case VString(s): s;
			default: "not a string: " + Std.string(value);
		}
	}

	static function quoted(s:String):String {
		return "'" + StringTools.replace(s, "'", "'\\''") + "'";
	}

	static function main() {
		var hs = Qov.start();
		var lines = [
			text(Qov.call("qov.Extensions.Hello.greet", ["Ada"])),
			text(Qov.call("qov.System.getlocalTime")),
			hs.description.extensions.join(",")
		];
		var command = "printf '%s\\n' " + lines.map(quoted).join(" ")
			+ " >\"$QOV_CHECK_OUT.part\" && mv \"$QOV_CHECK_OUT.part\" \"$QOV_CHECK_OUT\"";
		Qov.call("qov.System.execStdOut", [command]);
	}
}
