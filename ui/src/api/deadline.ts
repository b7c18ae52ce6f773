// Settles as `request` does, or rejects with `failure` once `ms` have passed without an answer.
export function deadline<T>(request: Promise<T>, ms: number, failure: string): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const expiry = new Promise<never>((_resolve, reject) => {
    timer = setTimeout(() => reject(failure), ms);
  });
  return Promise.race([request, expiry]).finally(() => clearTimeout(timer));
}
