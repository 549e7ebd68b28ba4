// Script of the Local Projects page (local.html).
import { GATEWAY_ORIGIN, SERVICE_ORIGIN } from "../src/config.js";
import { startLocalPage } from "../src/local_page.js";

startLocalPage({ window, serviceOrigin: SERVICE_ORIGIN, gatewayOrigin: GATEWAY_ORIGIN });
