package qov;

/** The argument text of an event: its pieces joined by "!}}v{}!". */
class EventText {
	public static inline var DELIMITER = "!}}v{}!";

	/** The pieces in order; the empty text is one empty piece, as the module raised it. */
	public static function split(text:String):Array<String> {
		return text.split(DELIMITER);
	}
}
