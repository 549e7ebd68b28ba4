// The splash page (index.html) answers the local asset origin's root and every path that names no
// page. It shows the brand for a moment and then hands the window over to the web app.

export const FORWARD_DELAY_MS = 1500;

// Sets the one timer of the page. When it fires the page replaces itself with the web app, so the
// splash leaves no history entry behind. The local asset origin is plain, never HTTPS; a splash
// served over HTTPS stays where it is.
export function startSplash({ location, setTimeout, homeUrl }) {
  setTimeout(() => {
    if (location.protocol !== "https:") location.replace(homeUrl);
  }, FORWARD_DELAY_MS);
}
