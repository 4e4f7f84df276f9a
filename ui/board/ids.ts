import { nanoid } from "nanoid";

/** Makes a random id of the given length over the 64 URL-safe symbols. */
export type IdSource = (size: number) => string;

/** Random id from the platform's cryptographic source. */
export function newId(size = 21): string {
  return nanoid(size);
}

// Lengths by use.
export const ID_LEN = 8;
export const SHORT_ID_LEN = 6;
export const STREAM_ID_LEN = 10;
