import { clsx, type ClassValue } from 'clsx'
import { twMerge } from 'tailwind-merge'

/** Joins class parts; of two utilities that set one property the later wins. */
export function mergeClasses(...parts: ClassValue[]): string {
  return twMerge(clsx(parts))
}

/** Short name used throughout the component kit. */
export const cn = mergeClasses
