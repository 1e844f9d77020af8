package qov;

/**
 * The answer of a typed call: the value in its type, or null when the answer has not the shape
 * the command gives a success, and always the answer text as received, so that a failure can
 * be shown as what it is (`[]` from a display command without a display, the empty text from a
 * call that lacked an argument).
 */
class Reply<T> {
	public var value(default, null):Null<T>;
	public var answer(default, null):String;

	public function new(answer:String, value:Null<T>) {
		this.answer = answer;
		this.value = value;
	}

	public inline function ok():Bool {
		return value != null;
	}
}
