import { postWithReply, webkitHandler } from './webkit';

export interface OpenFileDialogOptions {
  title: string;
  filterName: string;
  extensions: string[];
  multiple: false;
  directory: false;
}

const CERTIFICATE_DIALOG: OpenFileDialogOptions = {
  title: 'Open',
  filterName: 'PEM Certificates',
  extensions: ['pem'],
  multiple: false,
  directory: false,
};

// Asks for one PEM certificate file. Resolves with its path, or null when the
// user cancels. In a plain browser there is no native dialog: a prompt stands in.
export function openCertificateDialog(): Promise<string | null> {
  const handler = webkitHandler('openFileDialog');
  if (handler) {
    return postWithReply(handler, 'openFileDialog', CERTIFICATE_DIALOG).then((value) =>
      typeof value === 'string' && value !== '' ? value : null,
    );
  }
  const answer = window.prompt(`${CERTIFICATE_DIALOG.title} (${CERTIFICATE_DIALOG.filterName}: path)`);
  return Promise.resolve(answer ? answer : null);
}
