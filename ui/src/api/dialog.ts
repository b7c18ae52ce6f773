import { postWithReply, webkitHandler } from './webkit';

export interface OpenFileDialogOptions {
  title: string;
  filterName: string;
  extensions: string[];
  multiple: false;
  directory: false;
}

// The dialog's title says what the file is for and whose it is.
export function certificateDialogTitle(host: string): string {
  return host.trim() !== ''
    ? `Choose the TLS certificate of ${host.trim()}`
    : "Choose the communicator's TLS certificate";
}

// Asks for the PEM certificate file of the communicator `host`. Resolves with
// its path, or null when the user cancels. In a plain browser there is no
// native dialog: a prompt stands in.
export function openCertificateDialog(host: string): Promise<string | null> {
  const options: OpenFileDialogOptions = {
    title: certificateDialogTitle(host),
    filterName: 'PEM Certificates',
    extensions: ['pem'],
    multiple: false,
    directory: false,
  };
  const handler = webkitHandler('openFileDialog');
  if (handler) {
    return postWithReply(handler, 'openFileDialog', options).then((value) =>
      typeof value === 'string' && value !== '' ? value : null,
    );
  }
  const answer = window.prompt(`${options.title} (${options.filterName}: path)`);
  return Promise.resolve(answer ? answer : null);
}
