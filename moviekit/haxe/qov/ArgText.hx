package qov;

/**
 * The argument text of a call, built as `qovhost call` builds it: `<{vard}>` and the arguments
 * joined by ",", each between `&quot;` and `&quot;`, with "&" as `@amp@`, "," as `@c@`, a
 * double quote as `@q@`, "'" as `&apos;`, "<" as `&lt;` and ">" as `&gt;`. The handler undoes
 * exactly these, so every text arrives unchanged at the command, whatever it holds.
 *
 * No arguments give the empty text: the marker alone would send one empty argument.
 */
class ArgText {
	public static function build(args:Array<String>):String {
		if (args.length == 0)
			return "";
		var pieces = [for (arg in args) "&quot;" + escape(arg) + "&quot;"];
		return "<{vard}>" + pieces.join(",");
	}

	/** One argument's escapes. "&" goes first, so that the entities written later stay whole. */
	public static function escape(value:String):String {
		var text = StringTools.replace(value, "&", "@amp@");
		text = StringTools.replace(text, ",", "@c@");
		text = StringTools.replace(text, "\"", "@q@");
		text = StringTools.replace(text, "'", "&apos;");
		text = StringTools.replace(text, "<", "&lt;");
		return StringTools.replace(text, ">", "&gt;");
	}
}
