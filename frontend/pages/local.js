// Script of the Local Projects page (local.html).
import { HOME_URL } from "../src/config.js";

document.getElementById("to-chat").addEventListener("click", () => {
  window.location.assign(HOME_URL);
});
