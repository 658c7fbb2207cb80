/** The application's mark in the current text colour: a "T" whose stem turns into an arrow. */
export const logoSvg =
  '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="20" height="20" fill="currentColor" aria-hidden="true">' +
  '<path d="M4.8 5.3h14.4v2.9H4.8z"/><path d="M10.6 8.2h2.8v7.6h-2.8z"/><path d="M7.2 15.8h8.2l-1.8-2.4h3.2l3 3.7-3 3.7h-3.2l1.8-2.4H7.2z"/></svg>'
