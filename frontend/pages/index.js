// Script of the splash page (index.html).
import { HOME_URL } from "../src/config.js";
import { startSplash } from "../src/splash.js";

startSplash({
  location: window.location,
  setTimeout: (callback, delay) => window.setTimeout(callback, delay),
  homeUrl: HOME_URL,
});
