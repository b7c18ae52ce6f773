// Shows which path the page was opened at, so a reload on a client route is easy to see.
document.getElementById('path').textContent = window.location.pathname;
