package qov;

using StringTools;

/**
 * Turns the text a call returned into a `Value` by the shapes in which commands write their
 * results. The text is the one the player hands the movie, with the handler's `&quot;`,
 * `&lt;`, `&gt;` and doubled backslashes already undone.
 *
 * The shapes are tried in a fixed order and each must fit the whole text; an answer that fits
 * none, or an array whose inside cannot be read, is `VText` with the text unchanged.
 * One ambiguity is the format's own: a string that itself held the characters `@q@` comes back
 * with a double quote in their place.
 */
class Answer {
	public static function decode(text:String):Value {
		if (text.length >= 2 && text.startsWith("\"") && text.endsWith("\""))
			return VString(unquote(text.substr(1, text.length - 2)));
		// A string command whose value was already quoted writes every quote as @q@.
		if (text.length >= 6 && text.startsWith("@q@") && text.endsWith("@q@"))
			return VString(unquote(text.substr(3, text.length - 6)));
		if (text.length >= 7 && text.startsWith("<*>") && text.endsWith("</*>"))
			return VXml(unquote(text.substr(3, text.length - 7)));
		if (text.length >= 2 && text.startsWith("#") && text.endsWith("#"))
			return VDate(unquote(text.substr(1, text.length - 2)));
		if (text.startsWith("[") && text.endsWith("]")) {
			var elements = new ArrayReader(text).read();
			return elements == null ? VText(text) : VArray(elements);
		}
		return bare(text);
	}

	/** A bare number or boolean; anything else is `VText`. Used for array elements too. */
	public static function bare(text:String):Value {
		if (text == "true")
			return VBool(true);
		if (text == "false")
			return VBool(false);
		if (NUMBER.match(text))
			return VNumber(Std.parseFloat(text));
		return VText(text);
	}

	public static function unquote(text:String):String {
		return text.replace("@q@", "\"");
	}

	static var NUMBER = ~/^-?[0-9]+(\.[0-9]+)?([eE][-+]?[0-9]+)?$/;
}

/** Reads one array text, "[" to its last "]", or answers null when it is not one. */
private class ArrayReader {
	var text:String;
	var at:Int;

	public function new(text:String) {
		this.text = text;
		this.at = 0;
	}

	public function read():Null<Array<Value>> {
		var elements = array();
		return elements != null && at == text.length ? elements : null;
	}

	// At a "[": its elements up to the matching "]", or null.
	function array():Null<Array<Value>> {
		at++;
		var elements:Array<Value> = [];
		if (peek() == "]") {
			at++;
			return elements;
		}
		while (true) {
			var element = this.element();
			if (element == null)
				return null;
			elements.push(element);
			var next = peek();
			at++;
			if (next == "]")
				return elements;
			if (next != ",")
				return null;
		}
	}

	function element():Null<Value> {
		switch (peek()) {
			case "\"":
				// Quotes inside an element travel as @q@, so the next quote closes it.
				var close = text.indexOf("\"", at + 1);
				if (close < 0)
					return null;
				var value = Answer.unquote(text.substring(at + 1, close));
				at = close + 1;
				return VString(value);
			case "[":
				var nested = array();
				return nested == null ? null : VArray(nested);
			default:
				var start = at;
				while (at < text.length && peek() != "," && peek() != "]")
					at++;
				return Answer.bare(text.substring(start, at));
		}
	}

	function peek():String {
		return at < text.length ? text.charAt(at) : "";
	}
}
