// Opened as a file (file://), the page can load neither its module nor its worker,
// and would look ready while doing nothing: it says instead that it must be served,
// with the command that serves its own folder. A classic script, since a module
// script is refused there too.
if (location.protocol === 'file:') {
  let folder = decodeURIComponent(location.pathname.replace(/\/[^/]*$/, ''));
  if (/^\/[A-Za-z]:\//.test(folder)) folder = folder.slice(1);  // file:///C:/... on Windows
  if (/[\s"'$`\\]/.test(folder)) folder = `"${folder}"`;
  const notice = document.getElementById('serve-notice');
  document.getElementById('serve-command').textContent =
    `python3 -m http.server 8000 --bind 127.0.0.1 --directory ${folder}`;
  notice.hidden = false;
  for (const control of document.querySelectorAll('input, button')) control.disabled = true;
}
