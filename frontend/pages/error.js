// Script of the offline page (error.html).
import { HOME_URL } from "../src/config.js";
import { startOfflinePage } from "../src/offline.js";

startOfflinePage({ window, document, homeUrl: HOME_URL });
