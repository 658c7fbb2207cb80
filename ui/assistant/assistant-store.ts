// Whether the assistant panel is shown. The conversation itself comes with
// the assistant.
import { create } from 'zustand'

export interface AssistantState {
  isOpen: boolean
  toggle: () => void
  setOpen: (open: boolean) => void
}

export const useAssistantStore = create<AssistantState>()((set) => ({
  isOpen: false,
  toggle: () => set((s) => ({ isOpen: !s.isOpen })),
  setOpen: (open) => set({ isOpen: open }),
}))
