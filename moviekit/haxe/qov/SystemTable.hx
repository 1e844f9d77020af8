package qov;

#if macro
import haxe.macro.Context;
import haxe.macro.Expr;
#end

/**
 * The seventeen commands of `qov.System`, one row each, from which `System`'s typed calls are
 * built at compile time: method name, parameters (Haxe syntax), reading of the answer (a
 * function of `SystemResults`, or "" for a command that answers nothing), and what it does.
 */
class SystemTable {
	public static var COMMANDS:Array<Array<String>> = [
		["getResolution", "", "resolution", "The main output's size and bits per pixel; `[]` without a display."],
		["getDisplayModes", "", "modes", "Every mode of the main output; `[]` without a display."],
		["setResolution", "width:Int, height:Int", "", "Switches to the mode of exactly that size, if there is one."],
		["getWaveVolume", "", "integer", "The default sink's volume, low 16 bits left, high 16 bits right, 0x0100 = 100 %; `0` without a sound server."],
		["setWaveVolume", "level:Int", "", "Sets the default sink's volume from the same packed number."],
		["getMasterVolume", "", "integer", "Always `0`."],
		["setMasterVolume", "level:Int", "", "Does nothing."],
		["getNumberOfVolumes", "", "integer", "The number of mounted volumes a user would see."],
		["getVolumeName", "index:Int", "string", "The volume's label, else its mount point's last component; empty for no such volume."],
		["getFreeSpace", "index:Int", "number", "Free space of volume 0 to 9 in KiB; `0` for no such volume."],
		["getTotalSpace", "index:Int", "number", "Capacity of volume 0 to 9 in KiB; `0` for no such volume."],
		["exec", "path:String", "", "Opens the path or URL with the desktop's default handler."],
		["execUnicode", "path:String", "", "The same as exec."],
		["execStdOut", "commandLine:String", "string", "Runs the command line with /bin/sh -c and answers its standard output."],
		["shutDown", "mode:String, ?message:String", "", "Asks the system to power off; with mode \"ask\", after an OK/Cancel box with the message."],
		["restart", "mode:String, ?message:String", "", "Asks the system to reboot; with mode \"ask\", after an OK/Cancel box with the message."],
		["getlocalTime", "", "string", "The local time of day, \"%k:%M\"."],
	];

	#if macro
	public static function build():Array<Field> {
		var fields = Context.getBuildFields();
		var pos = Context.currentPos();
		for (row in COMMANDS) {
			var name = row[0], params = row[1], reading = row[2];
			var args = [
				for (p in params.split(","))
					if (StringTools.trim(p) != "")
						StringTools.trim(p).split(":")[0].split("?").join("")
			];
			// Optional trailing arguments are left out when absent, as a movie would send them.
			var argList = [for (a in args) params.indexOf("?" + a) >= 0 ? 'if ($a != null) args.push($a);' : 'args.push(Std.string($a));'].join(" ");
			var call = 'var args:Array<String> = []; $argList var answer = qov.Qov.callText("qov.System.$name", args);';
			var source = reading == "" ? 'function ($params):Void { $call }' : 'function ($params) { $call return qov.SystemResults.$reading(answer); }';
			switch (Context.parse(source, pos).expr) {
				case EFunction(_, f):
					fields.push({
						name: name,
						access: [APublic, AStatic],
						kind: FFun(f),
						doc: row[3],
						pos: pos
					});
				default:
					Context.error('bad row for $name', pos);
			}
		}
		return fields;
	}
	#end
}
