// The page's one state record. It is changed in few places: opening a folder, the key dialog,
// start-up, the session operations and the agent turn.
export function createState(defaultBase) {
  return {
    root: null, // the opened folder's path as the folder chooser returned it
    projName: "", // the opened folder's name
    opened: false,
    apiKey: null, // the gateway key, held in memory only
    baseUrl: defaultBase, // the gateway address
    messages: [], // the active conversation
    busy: false, // an agent turn is running
    picking: false, // the folder chooser is open
    sessionId: null, // the active session
    answeredBy: null, // the model that last answered in the active session
    writes: [], // the active session's applied writes: { id, path, call, tag, undone }
    notices: [], // the active session's messages the conversation does not hold: { at, kind, text }
  };
}
