// The one client of the bridge to the program. The program injects an invoke function into the
// pages it serves; every page reaches native code through it and through nothing else. Its promise
// resolves with the command's JSON result and rejects with the command's message, a plain string.

// The injected invoke function, or null when the page is shown outside the program.
export function findInvoke(globalObject) {
  const invoke = globalObject.__QUEVRA__?.invoke;
  return typeof invoke === "function" ? invoke : null;
}

// The workspace commands, one wrapper each. The argument keys are the bridge's: multi-word keys in
// camel case, which the program binds to its snake-case parameters.
export function createNative(invoke) {
  return {
    pickFolder: () => invoke("pick_folder", {}),
    listDir: () => invoke("list_dir", {}),
    readFile: (path) => invoke("read_file", { path }),
    writeFile: (path, content) => invoke("write_file", { path, content }),
    writeTarget: (path) => invoke("write_target", { path }),
    runCommand: (program, args) => invoke("run_command", { program, args }),
    getSettings: () => invoke("get_settings", {}),
    getApiKey: () => invoke("get_api_key", {}),
    setApiKey: (apiKey, baseUrl) => invoke("set_api_key", { apiKey, baseUrl }),
    listWrites: () => invoke("list_writes", {}),
    undoWrite: (id) => invoke("undo_write", { id }),
    searchFiles: (query, regex, path) => invoke("search_files", { query, regex, path }),
  };
}

// The text of a failure, whether the bridge rejected with its message or something threw.
export function errorText(error) {
  if (typeof error === "string") return error;
  if (error && typeof error.message === "string") return error.message;
  return String(error);
}

// Whether a failure is a command's report that the path it was given does not exist. The program
// tells the page a failure by its message alone, and a missing path's message always begins so.
export function isPathNotFound(error) {
  return errorText(error).startsWith("path not found:");
}
