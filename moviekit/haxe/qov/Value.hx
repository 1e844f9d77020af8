package qov;

/**
 * A call's answer as a value, by the shape of its text (see `Answer.decode`).
 *
 * `VText` holds an answer that has none of the other shapes, exactly as it came: the empty
 * answer of a failed call, a bare word, the runtime description. Nothing is guessed from it.
 */
enum Value {
	/** Between double quotes (or `@q@` marks), its `@q@` turned back into double quotes. An
		object's text (`qovObject`) arrives in this shape too: the movie reads it as a string. */
	VString(text:String);

	/** A bare number: optional "-", digits, optional fraction and exponent. */
	VNumber(number:Float);

	/** Exactly `true` or `false`. */
	VBool(flag:Bool);

	/** Between `<*>` and `</*>`: the document, its `@q@` turned back into double quotes. */
	VXml(document:String);

	/** Between two "#" marks: the date text as the command wrote it, not parsed. */
	VDate(text:String);

	/** Between "[" and "]": quoted strings, nested arrays (the 2-D shape) or bare values. */
	VArray(elements:Array<Value>);

	/** Any other answer, unchanged. */
	VText(text:String);
}
