package qov;

/** What the start-up handshake learnt; see `Qov.start`. */
typedef Handshake = {
	/** null when `qov.initialise` answered no description (no handler behind the player). */
	var description:Null<RuntimeDescription>;
	/** null when `qov.initforms` answered no forms list. */
	var forms:Null<Array<FormsList.FormEntry>>;
	/** The entry marked as this movie's form, or null. */
	var thisForm:Null<FormsList.FormEntry>;
}

/**
 * A movie's calls into the native side, and the events it receives.
 *
 * In a movie the transport is `ExternalInterface.call(NAME, FORMIDTEXT, ARGTEXT)` and the form
 * id and name come from the FlashVars `qovFormId` and `qovFormName`. Elsewhere (tests under
 * `--interp`) set `transport` and `formId` first.
 *
 * Every call is synchronous: it returns when the command has run.
 */
class Qov {
	/** Hands one call to the host and returns its answer text ("" when there is none). */
	public static var transport:(name:String, formIdText:String, argText:String) -> String = defaultTransport;

	/** The calling form's id as decimal text, as the player gave it. */
	public static var formId(get, default):String;

	/** The calling form's name, as the player gave it ("" when it gave none). */
	public static var formName(get, default):String;

	/** Calls `name` with the arguments and decodes the answer (see `Answer.decode`). */
	public static function call(name:String, ?args:Array<String>):Value {
		return Answer.decode(callText(name, args));
	}

	/** Calls `name` with the arguments and returns the answer text undecoded. */
	public static function callText(name:String, ?args:Array<String>):String {
		var answer = transport(name, formId, ArgText.build(args == null ? [] : args));
		return answer == null ? "" : answer;
	}

	/**
	 * The start-up handshake: announces the movie (`qov.flash9ready`), then reads the runtime
	 * description (`qov.initialise`) and the forms list (`qov.initforms`).
	 */
	public static function start():Handshake {
		callText("qov.flash9ready");
		var description = RuntimeDescription.parse(callText("qov.initialise"));
		var forms = FormsList.parse(callText("qov.initforms"));
		var thisForm = null;
		if (forms != null)
			for (form in forms)
				if (form.isThisForm)
					thisForm = form;
		return {description: description, forms: forms, thisForm: thisForm};
	}

	/**
	 * Registers `handler` for the event `eventName`: the player calls the movie's callback of
	 * that name with the event's argument text, and the handler gets its pieces. A later
	 * registration of the same name replaces the earlier one.
	 */
	public static function on(eventName:String, handler:(pieces:Array<String>) -> Void):Void {
		#if flash
		flash.external.ExternalInterface.addCallback(eventName, function(text:Dynamic) {
			handler(EventText.split(text == null ? "" : Std.string(text)));
		});
		#else
		handlers.set(eventName, handler);
		#end
	}

	#if !flash
	/** Without a player: delivers an event as the player would (for tests). */
	public static function deliver(eventName:String, argText:String):Bool {
		var handler = handlers.get(eventName);
		if (handler == null)
			return false;
		handler(EventText.split(argText));
		return true;
	}

	static var handlers = new Map<String, (pieces:Array<String>) -> Void>();
	#end

	static function defaultTransport(name:String, formIdText:String, argText:String):String {
		#if flash
		if (!flash.external.ExternalInterface.available)
			return "";
		var answer:Dynamic = flash.external.ExternalInterface.call(name, formIdText, argText);
		return answer == null ? "" : Std.string(answer);
		#else
		return "";
		#end
	}

	static function get_formId():String {
		if (formId == null)
			formId = flashVar("qovFormId", "0");
		return formId;
	}

	static function get_formName():String {
		if (formName == null)
			formName = flashVar("qovFormName", "");
		return formName;
	}

	static function flashVar(name:String, fallback:String):String {
		#if flash
		var parameters:Dynamic = flash.Lib.current.loaderInfo.parameters;
		var value:Dynamic = Reflect.field(parameters, name);
		return value == null ? fallback : Std.string(value);
		#else
		return fallback;
		#end
	}
}
