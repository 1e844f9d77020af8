import haxe.Json;
import qov.Qov;

using StringTools;

/**
 * The movie's transport for tests without a player: each call goes as a JSON request to a
 * `qovhost serve` child, and its answer comes back as the player hands it to a movie, with the
 * handler's `&quot;`, `&lt;`, `&gt;` and (for a form that has not announced itself with
 * qov.flash9ready) doubled backslashes undone. Events for the calling form are delivered
 * through `Qov.deliver` once the call has returned, as the player delivers them.
 */
class ServeTransport {
	var process:sys.io.Process;
	var ready = new Map<String, Bool>();

	public function new(host:String, args:Array<String>) {
		process = new sys.io.Process(host, args.concat(["--no-gui", "serve"]));
	}

	public function install():Void {
		Qov.transport = call;
	}

	public function call(name:String, formIdText:String, argText:String):String {
		process.stdin.writeString(Json.stringify({name: name, form: formIdText, args: argText}) + "\n");
		process.stdin.flush();
		var events = [];
		while (true) {
			var line:Dynamic = Json.parse(process.stdout.readLine());
			if (line.event != null) {
				events.push(line.event);
				continue;
			}
			if (line.answer == null)
				throw 'serve said ${Json.stringify(line)}';
			if (name == "qov.flash9ready")
				ready.set(formIdText, true);
			var answer = forMovie(line.answer, ready.exists(formIdText));
			for (event in events)
				if (Std.string(event.form) == formIdText)
					Qov.deliver(event.name, event.args);
			return answer;
		}
	}

	public function close():Void {
		process.stdin.close();
		process.exitCode();
		process.close();
	}

	/** The player's undoing of the handler's result escaping. */
	public static function forMovie(answer:String, flash9ready:Bool):String {
		var text = flash9ready ? answer : answer.replace("\\\\", "\\");
		return text.replace("&quot;", "\"").replace("&gt;", ">").replace("&lt;", "<");
	}
}
